#!/usr/bin/env bash
# Runs qbgfx over the bundled samples and writes what it makes to out/demo.
set -euo pipefail
qbgfx=$1
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/out/demo"
rm -rf "$out"
mkdir -p "$out"
echo "== qbgfx demo"
echo "This demo reads every sample with the library (SVG structure, style"
echo "sheets and paints; GIF frames), renders each SVG sample into PNGs (natural"
echo "size on a transparent background, and twice as wide over white), decodes"
echo "and re-encodes the GIF sample, draws it enlarged into a PNG and writes its"
echo "composed frames."
echo
for f in "$root"/samples/*; do
  [ -f "$f" ] || continue
  "$qbgfx" info "$f"
  "$qbgfx" info --json "$f" > "$out/$(basename "$f").json"
done
for f in "$root"/samples/*.svg; do
  [ -f "$f" ] || continue
  name=$(basename "$f" .svg)
  "$qbgfx" render "$f" "$out/$name.png"
  "$qbgfx" render "$f" "$out/$name-x2.png" --scale 2 --background white
done
for f in "$root"/samples/*.gif; do
  [ -f "$f" ] || continue
  "$qbgfx" gif resave "$f" "$out/$(basename "$f" .gif)-resaved.gif"
  "$qbgfx" render "$f" "$out/$(basename "$f" .gif)-x4.png" --scale 4 --background lightgray
  "$qbgfx" gif frames "$f" "$out/$(basename "$f" .gif)-frames"
done
# A picture cache of the raster samples and of what the demo drew: built
# (every picture twice, so the second copies are found as duplicates),
# listed, extracted again.
pictures=()
for f in "$root"/samples/*.gif "$root"/samples/*.png "$root"/samples/*.jpg "$root"/samples/*.bmp "$out"/*.png; do
  [ -f "$f" ] && pictures+=("$f")
done
if [ ${#pictures[@]} -gt 0 ]; then
  "$qbgfx" cache build "$out/cache.xml" "${pictures[@]}" "${pictures[@]}" --hash --thumbnails 32x32
  "$qbgfx" cache info "$out/cache.xml"
  "$qbgfx" cache extract "$out/cache.xml" "$out/cache-extracted" > /dev/null
fi
echo
echo "qbgfx demo: results are in $out"
echo "qbgfx itself is $(cd "$(dirname "$qbgfx")" && pwd)/$(basename "$qbgfx") (see its --help)"
ls -1 "$out" | sed 's/^/  /'
