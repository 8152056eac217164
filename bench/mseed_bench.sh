#!/usr/bin/env bash
# zarnsd export -f mseed (float32 and Steim-2) of a day-long 100 Hz recording beside copying a
# file of the output's size on the same file system, the page cache warm for both: medians of
# alternated rounds, in the two ways a user meets them. A new output: both the copy and the
# export write a file that did not exist (each removed before its run), which stays in the
# page cache. A replaced output: the copy overwrites its copy of the round before and the
# export replaces its output of the round before (--force), each old file first put on the
# disk (untimed, as a file from an earlier session would be, so that no round waits for the
# one before); the file system then frees the old file and starts writing the new one out
# as it is closed (the copy) or renamed over the old one (the export), so the disk's own
# speed enters both.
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
echo "   new = output and copy each written as a new file; replaced = each over its file of the round before"
printf "%-10s %-9s %14s %12s %12s %14s\n" "encoding" "output" "output bytes" "export s" "copy s" "copy/export"
for encoding in float32 steim2; do
  out="$data/day-$encoding.mseed" copy="$data/floor-copy.bin"
  export_run() { "$zarnsd" export "$data/day.sd" -f mseed --encoding "$encoding" "$@"; }
  export_run -o "$out"
  size=$(stat -c %s "$out")
  head -c "$size" /dev/urandom >"$data/floor.bin"
  cp "$data/floor.bin" "$copy"
  new_export=() new_copy=() replaced_export=() replaced_copy=()
  for _ in $(seq "$rounds"); do
    rm -f "$data/new.mseed" "$data/new-copy.bin"
    new_copy+=("$(seconds cp "$data/floor.bin" "$data/new-copy.bin")")
    new_export+=("$(seconds export_run -o "$data/new.mseed")")
    sync "$copy"
    replaced_copy+=("$(seconds cp "$data/floor.bin" "$copy")")
    sync "$out"
    replaced_export+=("$(seconds export_run -o "$out" --force)")
  done
  row() {
    local kind=$1 e c
    e=$(printf "%s\n" "${@:2:rounds}" | median)
    c=$(printf "%s\n" "${@:rounds+2}" | median)
    printf "%-10s %-9s %14s %12.3f %12.3f %14.2f\n" "$encoding" "$kind" "$size" "$e" "$c" \
      "$(awk -v c="$c" -v e="$e" 'BEGIN { print c / e }')"
  }
  row new "${new_export[@]}" "${new_copy[@]}"
  row replaced "${replaced_export[@]}" "${replaced_copy[@]}"
  rm -f "$out" "$copy" "$data/new.mseed" "$data/new-copy.bin" "$data/floor.bin"
done
rm -f "$data/day.sd"
