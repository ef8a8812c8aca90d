#!/usr/bin/env bash
# Prints why each skipped test of the last ctest run in BUILD_DIR was
# skipped (GoogleTest's skip message: for the corpus tests, the folder that
# was looked for), which ctest itself keeps out of its console output.
# When there are any, ctest's closing summary (from its saved console output
# CTEST_OUT) is repeated after them, so it stays the last thing said.
# Usage: test-skips.sh BUILD_DIR [CTEST_OUT]
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
skips=$(awk '
  /^\[ RUN      \] / { test = $4 }
  /: Skipped$/ { if ((getline message) > 0) { skipped[test] = message; order[++n] = test } }
  END {
    if (n == 0) exit
    printf "%d test%s skipped:\n", n, n == 1 ? "" : "s"
    for (i = 1; i <= n; ++i) printf "  %s: %s\n", order[i], skipped[order[i]]
  }
' "$log")
[ -n "$skips" ] || exit 0
echo
echo "$skips"
if [ -n "${2:-}" ] && [ -f "$2" ]; then
  echo
  grep -E '^[0-9]+% tests passed|^Total Test time' "$2" || true
fi
