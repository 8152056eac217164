#!/usr/bin/env bash
# The report row: `zarnsd report` of a 30-day card of hourly recordings beside `cp -r` of the
# same card, both from the page cache (a warm-up run first), with the peak memory of each as
# /usr/bin/time sees it; `zarnsd quality` beside them, since the report computes its figures.
#
# Usage: bench/report.sh
# Environment: REPORT_DAYS (default 30), REPORT_RECORDS (records an hourly file, default 36000:
#   10 Hz, 540 kB a file), REPORT_RUNS (default 3).
# The card, its copy and the page are written under build/bench-report and deleted at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

days=${REPORT_DAYS:-30}
records=${REPORT_RECORDS:-36000}
runs=${REPORT_RUNS:-3}
native=build/bench-native
data="$PWD/build/bench-report"

cleanup() { rm -rf "$data"; }
trap cleanup EXIT
rm -rf "$data"

cmake --preset native -B "$native" >/dev/null
cmake --build "$native" -j8 --target zarnsd zarn_generate_card >/dev/null
zarnsd="$native/tools/zarnsd/zarnsd"

"$native/bench/zarn_generate_card" "$data/card" "$((days * 24))" "$records"
echo "== $days days: $(find "$data/card" -name '*.sd' | wc -l) recordings," \
  "$(du -sh "$data/card" | cut -f1), page cache"

# Seconds and peak resident KiB of one run, the best of $runs after a warm-up.
measure() {
  local label=$1
  shift
  "$@" >/dev/null 2>&1 || true
  local best="" memory="" report
  report=$(mktemp)
  for _ in $(seq "$runs"); do
    rm -rf "$data/copy" "$data/page.html"
    /usr/bin/time -f '%e %M' -o "$report" "$@" >/dev/null 2>&1 || true
    read -r seconds kib <"$report"
    if [ -z "$best" ] || awk "BEGIN{exit !($seconds < $best)}"; then
      best=$seconds
      memory=$kib
    fi
  done
  rm -f "$report"
  printf "%-28s %8s s %10s KiB peak\n" "$label" "$best" "$memory"
}

measure "cp -r" cp -r "$data/card" "$data/copy"
measure "zarnsd quality --csv" "$zarnsd" quality --csv "$data/card" -o "$data/quality.csv" --force
measure "zarnsd report" "$zarnsd" report "$data/card" -o "$data/page.html" --force
"$zarnsd" report "$data/card" -o "$data/page.html" --force 2>/dev/null || true
echo "page: $(du -h "$data/page.html" | cut -f1)"
