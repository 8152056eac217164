#!/usr/bin/env bash
# The card scan row: `zarnsd scan` over a generated card of hourly recordings, read from the
# page cache (a warm-up run first), as the median of hyperfine's runs; then the peak memory
# of one scan as /usr/bin/time sees it, for two card sizes.
#
# Usage: bench/scan.sh
# Environment: SCAN_FILES (recordings of the card, default 2000), SCAN_RECORDS (records a
#   file, default 3600: one hour at 1 Hz, 54 kB a file), SCAN_RUNS (default 20).
# The card is written under build/bench-scan and deleted at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

files=${SCAN_FILES:-2000}
records=${SCAN_RECORDS:-3600}
runs=${SCAN_RUNS:-20}
native=build/bench-native
data="$PWD/build/bench-scan"

cleanup() { rm -rf "$data"; }
trap cleanup EXIT
rm -rf "$data"

cmake --preset native -B "$native" >/dev/null
cmake --build "$native" -j4 --target zarnsd zarn_generate_card >/dev/null
zarnsd="$native/tools/zarnsd/zarnsd"

"$native/bench/zarn_generate_card" "$data/card" "$files" "$records"
"$native/bench/zarn_generate_card" "$data/small" "$((files / 10))" "$records"
count=$(find "$data/card" -name '*.sd' | wc -l)
echo "== zarnsd scan: $count recordings ($(du -sh "$data/card" | cut -f1)), page cache"
# Exit status 1 is not expected here (every file imports); hyperfine is told to accept it
# anyway so that one odd run does not hide the row.
hyperfine --warmup 3 --runs "$runs" --export-json "$data/scan.json" --style none -i \
  -n text "$zarnsd scan $data/card >/dev/null 2>&1" \
  -n json "$zarnsd scan --json $data/card >/dev/null 2>&1" >/dev/null
python3 - "$data/scan.json" <<'PY'
import json, sys
for result in json.load(open(sys.argv[1]))["results"]:
    print(f"{result['command']:5} median {result['median'] * 1000:.1f} ms, "
          f"min {result['min'] * 1000:.1f} ms, max {result['max'] * 1000:.1f} ms "
          f"over {len(result['times'])} runs")
PY

echo "== peak memory of one scan (KiB, maximum resident set size)"
for card in small card; do
  report=$(mktemp)
  /usr/bin/time -v -o "$report" "$zarnsd" scan --json "$data/$card" >/dev/null || true
  printf "%-6s %6s recordings %10s\n" "$card" "$(find "$data/$card" -name '*.sd' | wc -l)" \
    "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$report")"
  rm -f "$report"
done
