#!/usr/bin/env bash
# Runs every libFuzzer target of BUILD_DIR for SECONDS each, starting from the
# seed folders that fuzz/NAME.seeds lists. New inputs go to out/fuzz/NAME.
set -euo pipefail
build=$1; seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
for seeds in "$root"/fuzz/*.seeds; do
  name=$(basename "$seeds" .seeds)
  exe="$build/fuzz_$name"
  [ -x "$exe" ] || continue
  work="$root/out/fuzz/$name"; mkdir -p "$work"
  dirs=()
  while IFS= read -r line; do
    [ -n "$line" ] && [ -d "$root/$line" ] && dirs+=("$root/$line")
  done < "$seeds"
  echo "== fuzz_$name for ${seconds}s"
  "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 "$work" "${dirs[@]}" 2>&1 | tail -n 3
done
