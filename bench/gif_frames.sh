#!/usr/bin/env bash
# Whole-process comparison of `qbgfx gif frames` with ffmpeg writing the same
# PNG frames: a 40-frame 1000x1000 GIF (ffmpeg's test pattern), each tool run
# five times, the median wall time and peak memory printed.
#   bash bench/gif_frames.sh [path/to/qbgfx]   (default: build/release/qbgfx)
set -euo pipefail
QBGFX=${1:-build/release/qbgfx}
command -v ffmpeg >/dev/null || { echo "ffmpeg not installed (../shared/tools/peers/install.sh)"; exit 1; }
[ -x "$QBGFX" ] || { echo "no $QBGFX: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release && cmake --build build/release --target qbgfx"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
ffmpeg -loglevel error -f lavfi -i "testsrc=size=1000x1000:rate=10" -frames:v 40 "$WORK/in.gif"

# run NAME COMMAND...: five timed runs into fresh folders; prints the median.
run() {
  local name=$1; shift
  local times=()
  for i in 1 2 3 4 5; do
    rm -rf "$WORK/out"; mkdir -p "$WORK/out"
    /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >/dev/null 2>&1
    times+=("$(cat "$WORK/time")")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p | {
    read -r seconds kb
    printf '%-8s %6.2f s  %7d KiB peak  %s frames  %s\n' "$name" "$seconds" "$kb" \
      "$(ls "$WORK/out" | wc -l)" "$(du -sh "$WORK/out" | cut -f1)"
  }
}
run qbgfx "$QBGFX" gif frames "$WORK/in.gif" "$WORK/out"
run ffmpeg ffmpeg -loglevel error -i "$WORK/in.gif" "$WORK/out/frame_%03d.png"
