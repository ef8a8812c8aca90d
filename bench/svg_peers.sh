#!/usr/bin/env bash
# Whole-process speed of `qbgfx render` against rsvg-convert and resvg
# (resvg-js from ../shared/tools/peers) on three sets, each file drawn by
# every renderer at the same width in the same run:
#   corpus  every SVG under ../shared/corpus/svg/resvg/tests, at the width of
#           the reference PNG beside it (one process per file);
#   paths   a generated scene of 2,000 paths with gradients, at 1024 px;
#   map     a generated map-like document (layers of groups, filled blocks,
#           stroked and dashed roads, markers), 100,000 elements, at 1600 px.
# Prints, per set and renderer, the summed wall time, the ratio to qbgfx, the
# peak resident set size of the largest process and the count of failed files.
#   bash bench/svg_peers.sh [SET...]          (default: corpus paths map)
#   MAP_ELEMENTS=10000 bash bench/svg_peers.sh map    (scaling runs)
#   RENDERERS="qbgfx" bash bench/svg_peers.sh map      (one renderer only)
# Generated inputs go to a scratch folder that is removed on exit, or to
# KEEP=DIR (kept, for profiling).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
QBGFX=${QBGFX:-$root/build/release/qbgfx}
PEERS=${PEERS_DIR:-${TMPDIR:-/var/tmp}/qb-peers}
CORPUS=${QB_CORPUS_DIR:-$root/../shared/corpus}/svg/resvg/tests
GEN_SVG=$root/../shared/tools/peers/gen_svg.py
MAP_ELEMENTS=${MAP_ELEMENTS:-100000}
REPEAT=${REPEAT:-3}
if [ -n "${KEEP:-}" ]; then WORK=$KEEP; mkdir -p "$WORK"; else WORK=$(mktemp -d); trap 'rm -rf "$WORK"' EXIT; fi

die() { echo "svg_peers: $*" >&2; exit 1; }
[ -x "$QBGFX" ] || die "no $QBGFX: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF && cmake --build build/release --target qbgfx"
command -v rsvg-convert >/dev/null || die "rsvg-convert is not installed (../shared/tools/peers/install.sh)"
[ -f "$PEERS/node/render-resvg.js" ] || die "no $PEERS/node/render-resvg.js (../shared/tools/peers/install.sh)"

# command NAME IN OUT WIDTH: sets CMD to the renderer's command line.
command_for() {
  case $1 in
    qbgfx) CMD=("$QBGFX" render "$2" "$3" --width "$4") ;;
    rsvg-convert) CMD=(rsvg-convert -w "$4" -o "$3" "$2") ;;
    resvg) CMD=(node "$PEERS/node/render-resvg.js" "$2" "$3" "$4") ;;
  esac
}
read -r -a RENDERERS <<< "${RENDERERS:-qbgfx rsvg-convert resvg}"

# make_list SET: writes "IN WIDTH" lines to $WORK/SET.list, or fails loudly.
make_list() {
  case $1 in
    corpus)
      [ -d "$CORPUS" ] || die "corpus folder $CORPUS is missing"
      python3 - "$CORPUS" > "$WORK/corpus.list" <<'PY'
import pathlib, struct, sys
files = sorted(pathlib.Path(sys.argv[1]).rglob("*.svg"))
missing = [f for f in files if not f.with_suffix(".png").is_file()]
if not files or missing:
    sys.exit("no reference PNG for %s" % (missing[0] if missing else "any file"))
for f in files:
    head = f.with_suffix(".png").read_bytes()[:24]
    print(f, struct.unpack(">I", head[16:20])[0])
PY
      [ "$(wc -l < "$WORK/corpus.list")" -eq 480 ] || die "expected 480 corpus SVGs, found $(wc -l < "$WORK/corpus.list")"
      ;;
    paths)
      [ -f "$GEN_SVG" ] || die "generator $GEN_SVG is missing"
      python3 "$GEN_SVG" --paths 2000 --size 1024x768 -o "$WORK/paths.svg"
      [ -s "$WORK/paths.svg" ] || die "paths scene was not generated"
      echo "$WORK/paths.svg 1024" > "$WORK/paths.list"
      ;;
    map)
      python3 - "$WORK/map.svg" "$MAP_ELEMENTS" <<'PY'
import random, sys
out_path, total = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
W, H = 1600, 1200
f = lambda v: ("%.1f" % v).rstrip("0").rstrip(".")
out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">' % (W, H, W, H),
       '<defs><linearGradient id="water" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#9cd"/>'
       '<stop offset="1" stop-color="#58a"/></linearGradient>'
       '<style>.road{fill:none;stroke:#fff;stroke-linecap:round;stroke-linejoin:round}'
       '.minor{stroke-width:1.5}.major{stroke:#fc6;stroke-width:4}.block{fill:#e8e0d8;stroke:#c8c0b8;stroke-width:.5}'
       '</style></defs>',
       '<rect width="%d" height="%d" fill="#f4f0e8"/>' % (W, H)]
count = 3
tiles = 10
while count < total:
    for ty in range(tiles):
        for tx in range(tiles):
            if count >= total:
                break
            x0, y0 = tx * W / tiles, ty * H / tiles
            out.append('<g id="t%d_%d" transform="translate(%s %s)">' % (tx, ty, f(x0), f(y0)))
            count += 1
            for _ in range(40):
                if count >= total:
                    break
                kind = rng.random()
                x, y = rng.uniform(0, W / tiles), rng.uniform(0, H / tiles)
                if kind < 0.45:
                    w, h = rng.uniform(2, 12), rng.uniform(2, 12)
                    out.append('<path class="block" d="M%s %sh%sv%sh%sz"/>' % (f(x), f(y), f(w), f(h), f(-w)))
                elif kind < 0.8:
                    pts = " ".join("%s %s" % (f(x + rng.uniform(-30, 30)), f(y + rng.uniform(-30, 30))) for _ in range(4))
                    cls = "road major" if kind > 0.75 else "road minor"
                    out.append('<path class="%s" d="M%s %sL%s"/>' % (cls, f(x), f(y), pts))
                elif kind < 0.9:
                    out.append('<path fill="url(#water)" fill-opacity="0.8" d="M%s %sq10 -8 20 0t20 0v10h-40z"/>' % (f(x), f(y)))
                elif kind < 0.97:
                    out.append('<circle cx="%s" cy="%s" r="1.5" fill="#a33"/>' % (f(x), f(y)))
                else:
                    out.append('<path d="M%s %sl30 20" fill="none" stroke="#777" stroke-width="1" stroke-dasharray="4 2"/>' % (f(x), f(y)))
                count += 1
            out.append('</g>')
out.append('</svg>')
open(out_path, "w").write("\n".join(out))
PY
      [ -s "$WORK/map.svg" ] || die "map document was not generated"
      echo "$WORK/map.svg 1600" > "$WORK/map.list"
      ;;
    *) die "unknown set $1 (corpus, paths or map)" ;;
  esac
}

# run_set SET RENDERER: renders every file of the list REPEAT times (corpus
# once); prints "SECONDS PEAK_KIB FAILURES" with the median of the repeats.
run_set() {
  local list=$WORK/$1.list reps=$REPEAT totals=() peak=0 failures=0
  [ "$1" = corpus ] && reps=1
  for ((r = 0; r < reps; r++)); do
    local total=0
    while read -r svg width; do
      rm -f "$WORK/out.png"
      command_for "$2" "$svg" "$WORK/out.png" "$width"
      if /usr/bin/time -f "%e %M" -o "$WORK/time" "${CMD[@]}" </dev/null >/dev/null 2>&1 \
         && [ -s "$WORK/out.png" ]; then :; else failures=$((failures + 1)); fi
      read -r seconds kb < <(tail -n 1 "$WORK/time")
      total=$(echo "$total + $seconds" | bc)
      [ "$kb" -gt "$peak" ] && peak=$kb
    done < "$list"
    totals+=("$total")
  done
  echo "$(printf '%s\n' "${totals[@]}" | sort -n | sed -n "$(((reps + 1) / 2))p") $peak $((failures / reps))"
}

sets=("$@"); [ ${#sets[@]} -gt 0 ] || sets=(corpus paths map)
for set in "${sets[@]}"; do
  make_list "$set"
  echo "== $set ($(wc -l < "$WORK/$set.list") files$([ "$set" = map ] && echo ", $MAP_ELEMENTS elements"))"
  base=
  for r in "${RENDERERS[@]}"; do
    read -r seconds kb failed < <(run_set "$set" "$r")
    [ -n "$base" ] || base=$seconds
    awk -v r="$r" -v s="$seconds" -v b="$base" -v kb="$kb" -v f="$failed" 'BEGIN {
      ratio = (b > 0) ? sprintf("%.2f", s / b) : "n/a"
      printf "%-13s %8.2f s  %6s x qbgfx  %8d KiB peak  %d failed\n", r, s, ratio, kb, f }'
  done
done
