#!/usr/bin/env bash
# Whole-process comparison of drawing a text-heavy SVG: several thousand runs
# in three faces (Liberation Sans, Liberation Serif, DejaVu Sans Mono) and a
# long text on a curved path, drawn at 800 px wide by `qbgfx render`,
# rsvg-convert and resvg (resvg-js from ../shared/tools/peers); each run five
# times, the median wall time and peak memory printed.
#   bash bench/svg_text.sh [RENDERER]   (default: build/release/qbgfx render)
# RENDERER is called as RENDERER IN.svg OUT.png WIDTH when given.
set -euo pipefail
QBGFX=build/release/qbgfx
PEERS=${PEERS_DIR:-${TMPDIR:-/var/tmp}/qb-peers}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK/text.svg" <<'PY'
import sys
faces = ["Liberation Sans", "Liberation Serif", "DejaVu Sans Mono"]
words = "AVATAR Wave Today kerning text along the path spans and runs".split()
out = ['<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
       'width="800" height="1200" viewBox="0 0 800 1200">',
       '<path id="guide" fill="none" stroke="#ccc" d="M 20 1150 C 200 900 600 1400 780 1100"/>']
for line in range(120):
    y = 12 + line * 9.5
    out.append(f'<text x="10" y="{y:.1f}" font-size="8" font-family="{faces[line % 3]}">')
    for k in range(30):
        w = words[(line * 7 + k) % len(words)]
        out.append(f'<tspan fill="#{(k * 37) % 256:02x}30{(line * 11) % 256:02x}">{w}</tspan>')
    out.append('</text>')
out.append('<text font-size="14" font-family="Liberation Serif"><textPath xlink:href="#guide">'
           + ("Text on a curved path keeps its kerning " * 4) + '</textPath></text></svg>')
open(sys.argv[1], "w").write("\n".join(out))
PY

# run NAME COMMAND...: five timed runs; prints the median.
run() {
  local name=$1; shift
  local times=()
  for i in 1 2 3 4 5; do
    rm -f "$WORK/out.png"
    /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >/dev/null 2>&1 || { echo "$name failed"; return; }
    times+=("$(cat "$WORK/time")")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p | {
    read -r seconds kb
    printf '%-12s %6.2f s  %7d KiB peak\n' "$name" "$seconds" "$kb"
  }
}
echo "$(grep -c '<tspan' "$WORK/text.svg") runs, $(wc -c < "$WORK/text.svg") bytes"
if [ $# -gt 0 ]; then
  run ours "$@" "$WORK/text.svg" "$WORK/out.png" 800
else
  [ -x "$QBGFX" ] || { echo "no $QBGFX: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release && cmake --build build/release --target qbgfx"; exit 1; }
  run qbgfx "$QBGFX" render "$WORK/text.svg" "$WORK/out.png" --width 800
fi
command -v rsvg-convert >/dev/null && run rsvg-convert rsvg-convert -w 800 "$WORK/text.svg" -o "$WORK/out.png"
[ -f "$PEERS/node/render-resvg.js" ] && run resvg node "$PEERS/node/render-resvg.js" "$WORK/text.svg" "$WORK/out.png" 800
