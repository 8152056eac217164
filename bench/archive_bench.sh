#!/usr/bin/env bash
# zarnsd archive of a card of hourly 100 Hz recordings into an empty archive, float32 and
# Steim-2, on 1, 2, 4 and every core, then zarnsd verify of the card against that archive on
# one and every core, beside `cp -r` of the same card to the same file system (and beside
# `cp -r` with `sync`); with the peak memory of each run. The page cache is warm for every
# pass.
#
# Then the memory of a 1000 Hz card, and what flushing costs.
#
# Usage: bench/archive_bench.sh ZARNSD DATA_DIR
# Environment: BENCH_ARCHIVE_DAYS (default 30: 720 files, 3.9 GB), BENCH_ARCHIVE_ROUNDS
# (default 3).
set -euo pipefail
zarnsd=$1 data=$2
days=${BENCH_ARCHIVE_DAYS:-30}
card="$data/card"
start=1700006400  # 2023-11-15T00:00:00Z

rm -rf "$card" && mkdir -p "$card"
seq 0 $((days * 24 - 1)) | xargs -P "$(nproc)" -I{} sh -c \
  '"$0" gen -o "$1/F$(printf %04d {}).sd" --start $(( $2 + {} * 3600 )) --duration 3600 \
     --content noise --amplitude 2000 --seed {} >/dev/null' "$zarnsd" "$card" "$start"
bytes=$(du -sb "$card" | cut -f1)

now() { date +%s%N; }
# Seconds and peak KiB of one run.
measure() {
  local report start
  report=$(mktemp)
  start=$(now)
  /usr/bin/time -f %M -o "$report" "$@" >/dev/null
  awk -v a="$start" -v b="$(now)" -v kib="$(cat "$report")" 'BEGIN { printf "%.3f %s\n", (b - a) / 1e9, kib }'
  rm -f "$report"
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v c="$1" -v s="$2" 'BEGIN { printf "%.2f", c / s }'; }

# Each figure is the median of BENCH_ARCHIVE_ROUNDS rounds (default 3); in every round the
# run is alternated with a `cp -r` of the card (and a `cp -r` followed by `sync`, which
# waits for the copy to be on the disk as the archive waits for its day files), so that a
# drift of the machine or of the disk's writing falls on both.
rounds=${BENCH_ARCHIVE_ROUNDS:-3}
echo
echo "== zarnsd archive, $days days of hourly 100 Hz recordings ($((days * 24)) files, $bytes bytes), $(nproc) cores, medians of $rounds alternated rounds"
printf "%-10s %8s %10s %10s %14s %14s %16s\n" "run" "threads" "seconds" "cp -r s" "cp -r/run" "cp+sync/run" "peak memory KiB"
# One row: the command run `rounds` times, each beside a copy and a copy put on the disk.
row() {
  local name=$1 threads=$2 clean=$3
  shift 3
  local runs="" copies="" synced="" kibs="" s kib c
  for _ in $(seq "$rounds"); do
    rm -rf "$data/card-copy"
    read -r c _ < <(measure cp -r "$card" "$data/card-copy")
    copies="$copies $c"
    rm -rf "$data/card-copy"
    read -r c _ < <(measure sh -c 'cp -r "$0" "$1" && sync' "$card" "$data/card-copy")
    synced="$synced $c"
    rm -rf "$data/card-copy"
    [ "$clean" = clean ] && rm -rf "$data/sds"
    read -r s kib < <(measure "$@")
    runs="$runs $s" kibs="$kibs $kib"
  done
  s=$(echo "$runs" | median) c=$(echo "$copies" | median)
  printf "%-10s %8s %10.3f %10.3f %14s %14s %16s\n" "$name" "$threads" "$s" "$c" "$(ratio "$c" "$s")" \
    "$(ratio "$(echo "$synced" | median)" "$s")" "$(echo "$kibs" | tr ' ' '\n' | sort -n | tail -1)"
}
for encoding in float32 steim2; do
  for threads in 1 2 4 "$(nproc)"; do
    row "$encoding" "$threads" clean "$zarnsd" archive "$card" -o "$data/sds" --encoding "$encoding" --threads "$threads"
  done
  for threads in 1 "$(nproc)"; do
    row "verify" "$threads" keep "$zarnsd" verify "$card" -o "$data/sds" --threads "$threads"
  done
  echo "$encoding archive: $(du -sb "$data/sds" | cut -f1) bytes in $(find "$data/sds" -type f -not -path '*/.zarnsd/*' | wc -l) day files"
done
rm -rf "$data/sds"

# Memory does not grow with the rate: a day of hourly 1000 Hz recordings (24 files, 1.3 GB).
echo
echo "== zarnsd archive of a day at 1000 Hz (24 hourly files), float32"
fast="$data/card-1000"
rm -rf "$fast" && mkdir -p "$fast"
seq 0 23 | xargs -P "$(nproc)" -I{} sh -c \
  '"$0" gen -o "$1/F$(printf %02d {}).sd" --start $(( $2 + {} * 3600 )) --duration 3600 \
     --rate 1000 --content noise --amplitude 2000 --seed {} >/dev/null' "$zarnsd" "$fast" "$start"
printf "%-10s %8s %10s %16s\n" "card" "threads" "seconds" "peak memory KiB"
for threads in 1 "$(nproc)"; do
  rm -rf "$data/sds"
  read -r s kib < <(measure "$zarnsd" archive "$fast" -o "$data/sds" --threads "$threads")
  printf "%-10s %8s %10.3f %16s\n" "1000 Hz" "$threads" "$s" "$kib"
done
rm -rf "$data/sds" "$fast"

# What flushing each day file and its folder to the disk costs (fsync before the rename and
# after it): every core, float32, runs with and without alternated so that a drift of the
# machine falls on both. ZARNSD_BENCH_NO_FLUSH is the benchmark's switch, never for use.
echo
echo "== flushing to the disk, every core, float32 (passes alternated)"
printf "%-6s %16s %16s %8s\n" "pass" "flushed s" "not flushed s" "cost"
for pass in 1 2 3; do
  rm -rf "$data/sds"
  read -r flushed _ < <(measure "$zarnsd" archive "$card" -o "$data/sds")
  rm -rf "$data/sds"
  read -r unflushed _ < <(measure env ZARNSD_BENCH_NO_FLUSH=1 "$zarnsd" archive "$card" -o "$data/sds")
  printf "%-6s %16.3f %16.3f %7.0f%%\n" "$pass" "$flushed" "$unflushed" \
    "$(awk -v a="$flushed" -v b="$unflushed" 'BEGIN { print (a / b - 1) * 100 }')"
done
rm -rf "$data/sds" "$card"
