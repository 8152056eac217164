#!/usr/bin/env bash
# zarnsd quality of a card of hourly 100 Hz recordings, on one thread and on every core,
# beside `cp -r` of the same card to the same file system and a read of it (cat), and
# scan --quality beside a scan of the headers only; with the peak memory of each run. The
# page cache is warm for every pass (cp -r reads the card first). Then quality of the card's
# archive in each encoding.
#
# Usage: bench/quality.sh ZARNSD DATA_DIR
# Environment: BENCH_QUALITY_DAYS (default 30: 720 files, 3.9 GB).
set -euo pipefail
zarnsd=$1 data=$2
days=${BENCH_QUALITY_DAYS:-30}
card="$data/quality-card"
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
row() {  # name threads seconds kib
  printf "%-16s %8s %10.3f %12.0f %14.2f %16s\n" "$1" "$2" "$3" \
    "$(awk -v b="$bytes" -v s="$3" 'BEGIN { print b / s / 1e6 }')" \
    "$(awk -v c="$copy_s" -v s="$3" 'BEGIN { print c / s }')" "$4"
}

echo
echo "== zarnsd quality, $days days of hourly 100 Hz recordings ($((days * 24)) files, $bytes bytes), $(nproc) cores"
read -r copy_s copy_kib < <(measure cp -r "$card" "$data/quality-card-copy")
rm -rf "$data/quality-card-copy"
printf "%-16s %8s %10s %12s %14s %16s\n" "run" "threads" "seconds" "MB/s in" "cp -r/run" "peak memory KiB"
row "cp -r" "-" "$copy_s" "$copy_kib"
read -r s kib < <(measure find "$card" -type f -exec cat {} +)
row "cat (read only)" "1" "$s" "$kib"
for threads in 1 "$(nproc)"; do
  read -r s kib < <(measure "$zarnsd" quality --csv "$card" --threads "$threads")
  row "quality --csv" "$threads" "$s" "$kib"
done
read -r s kib < <(measure "$zarnsd" scan "$card")
row "scan" "-" "$s" "$kib"
read -r s kib < <(measure "$zarnsd" scan --quality "$card")
row "scan --quality" "$(nproc)" "$s" "$kib"
for encoding in steim2 float32; do
  rm -rf "$data/quality-sds"
  "$zarnsd" archive "$card" -o "$data/quality-sds" --encoding "$encoding" >/dev/null 2>&1
  for threads in 1 "$(nproc)"; do
    read -r s kib < <(measure "$zarnsd" quality --csv "$data/quality-sds" --threads "$threads")
    row "quality $encoding" "$threads" "$s" "$kib"
  done
done
echo "(MB/s of the archive rows: of the card's bytes)"
rm -rf "$card" "$data/quality-sds"
