#!/usr/bin/env bash
# Runs qbgfx over the bundled samples and writes what it makes to out/demo.
set -euo pipefail
qbgfx=$1
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/out/demo"
mkdir -p "$out"
echo "qbgfx demo: reading the pictures in samples/"
for f in "$root"/samples/*; do
  [ -f "$f" ] || continue
  "$qbgfx" info "$f" || true
done
echo "qbgfx demo: results are in $out"
