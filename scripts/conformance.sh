#!/usr/bin/env bash
# Scores `qbgfx render` (and rsvg-convert, when installed) on the shared SVG
# suite with the corpus's conformance script; results go to OUT/qbgfx and
# OUT/rsvg-convert (results.tsv per renderer), totals to standard output.
# usage: scripts/conformance.sh QBGFX [OUT]
set -euo pipefail
qbgfx=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$root/out/conformance}
suite="$root/../shared/corpus/svg/resvg"
script="$root/../shared/tools/svg-conformance.sh"
[ -d "$suite" ] || { echo "conformance: no suite at $suite" >&2; exit 1; }
mkdir -p "$out"
# The script calls RENDERER IN.svg OUT.png WIDTH.
cat > "$out/qbgfx-width.sh" <<WRAP
#!/bin/sh
exec "$qbgfx" render "\$1" "\$2" --width "\$3"
WRAP
cat > "$out/rsvg-width.sh" <<'WRAP'
#!/bin/sh
exec rsvg-convert -w "$3" -o "$2" "$1"
WRAP
chmod +x "$out/qbgfx-width.sh" "$out/rsvg-width.sh"
echo "qbgfx:        $(bash "$script" "$suite" "$out/qbgfx" "$out/qbgfx-width.sh" | tail -1)"
if command -v rsvg-convert >/dev/null; then
  echo "rsvg-convert: $(bash "$script" "$suite" "$out/rsvg-convert" "$out/rsvg-width.sh" | tail -1)"
fi
# Pass counts per topic folder, side by side.
for r in "$out"/qbgfx "$out"/rsvg-convert; do
  [ -f "$r/results.tsv" ] || continue
  awk -F'\t' -v who="$(basename "$r")" '{n=split($1,p,"/"); k=p[2]"/"p[3]; t[k]++; if ($2=="pass") s[k]++}
    END {for (k in t) printf "%s\t%s\t%d\t%d\n", k, who, s[k], t[k]}' "$r/results.tsv"
done | sort > "$out/topics.tsv"
printf "%-32s %10s %14s\n" topic qbgfx rsvg-convert
awk -F'\t' '{k=$1; v[k","$2]=$3"/"$4; keys[k]=1} END {for (k in keys) printf "%-32s %10s %14s\n", k, v[k",qbgfx"], v[k",rsvg-convert"]}' "$out/topics.tsv" | sort
