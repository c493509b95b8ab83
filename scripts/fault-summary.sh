#!/bin/sh
# Totals of the fault suite's figures from the last CTest run: every FAULT-SUMMARY line and one
# line of sums. Usage: scripts/fault-summary.sh [build folder]
log="${1:-build}/Testing/Temporary/LastTest.log"
grep -h '^FAULT-SUMMARY' "$log" | sort | awk '
  { print }
  {
    for (i = 4; i <= NF; i++) {
      split($i, pair, "=")
      if (pair[2] != "") total[$2 " " pair[1]] += pair[2]
    }
  }
  END {
    printf "FAULT-TOTAL crash_points=%d; network faults=%d sales=%d lost=%d counted_twice=%d charged_without_sale=%d charged_twice=%d partial=%d unfinished=%d\n",
      total["crash crash_points"], total["network faults"], total["network sales"], total["network lost"],
      total["network counted_twice"], total["network charged_without_sale"], total["network charged_twice"],
      total["network partial"], total["network unfinished"]
  }'
