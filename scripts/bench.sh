#!/usr/bin/env bash
# Runs every benchmark program of BUILD_DIR; results also go to out/bench.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/out/bench"
for exe in "$build"/bench_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  echo "== $name"
  (cd "$root/out/bench" && "$exe" --benchmark_out="$root/out/bench/$name.json" --benchmark_out_format=json)
done
