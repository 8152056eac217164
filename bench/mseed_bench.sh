#!/usr/bin/env bash
# zarnsd export -f mseed (float32 and Steim-2) of a day-long 100 Hz recording beside copying a
# file of the output's size on the same file system: medians of alternated rounds, the page
# cache warm for both.
#
# Usage: bench/mseed_bench.sh ZARNSD DATA_DIR [ROUNDS]
# Environment: BENCH_DAY_RECORDS (default 8640000, one day at 100 Hz, 130 MB).
set -euo pipefail
zarnsd=$1 data=$2 rounds=${3:-9}
records=${BENCH_DAY_RECORDS:-8640000}

now() { date +%s%N; }
# Seconds one run of the command takes.
seconds() {
  local start
  start=$(now)
  "$@" >/dev/null
  awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

"$zarnsd" gen -o "$data/day.sd" --records "$records" --content noise --amplitude 2000 >/dev/null
echo
echo "== zarnsd export -f mseed, $records records ($(stat -c %s "$data/day.sd") bytes), medians of $rounds alternated rounds"
printf "%-10s %14s %12s %12s %14s\n" "encoding" "output bytes" "export s" "copy s" "copy/export"
for encoding in float32 steim2; do
  out="$data/day-$encoding.mseed"
  "$zarnsd" export "$data/day.sd" -f mseed --encoding "$encoding" -o "$out"
  size=$(stat -c %s "$out")
  head -c "$size" /dev/urandom >"$data/floor.bin"
  export_times=() copy_times=()
  for _ in $(seq "$rounds"); do
    copy_times+=("$(seconds cp "$data/floor.bin" "$data/floor-copy.bin")")
    export_times+=("$(seconds "$zarnsd" export "$data/day.sd" -f mseed --encoding "$encoding" -o "$out" --force)")
  done
  e=$(printf "%s\n" "${export_times[@]}" | median)
  c=$(printf "%s\n" "${copy_times[@]}" | median)
  printf "%-10s %14s %12.3f %12.3f %14.2f\n" "$encoding" "$size" "$e" "$c" "$(awk -v c="$c" -v e="$e" 'BEGIN { print c / e }')"
  rm -f "$out" "$data/floor.bin" "$data/floor-copy.bin"
done
rm -f "$data/day.sd"
