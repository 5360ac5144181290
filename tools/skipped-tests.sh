#!/usr/bin/env bash
# Says which tests the last ctest run in a build tree skipped, grouped by the reason each
# test gave. Usage: tools/skipped-tests.sh [build-dir]
set -euo pipefail
log="${1:-build}/Testing/Temporary/LastTest.log"
[ -r "$log" ] || exit 0
# A GoogleTest skip prints "file:line: Skipped", then the test's reason on the next line.
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3 }
  / Skipped$/ { getline reason; if (reason == "") reason = "no reason given"; print reason "\t" name }
' "$log" | sort | awk -F '\t' '
  $1 != last { if (n) report(); last = $1; n = 0; names = "" }
  { n++; total++; names = names "\n    " $2 }
  function report() { printf "  %d skipped: %s%s\n", n, last, names }
  END {
    if (n) report()
    if (total == 0) print "No test skipped."
    else printf "%d test%s skipped in all.\n", total, total == 1 ? "" : "s"
  }'
