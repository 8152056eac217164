#!/usr/bin/env bash
# The benchmark table: the conversion kernels over a resident block beside memcpy of the
# same bytes; the end-to-end import of a generated recording beside a pass that only reads
# the same blocks, natively and through KOB.In.ZARN.dll under Wine (in-process times, Wine
# start-up excluded); peak memory for a short and a long recording; and a check that the
# native and the 32-bit builds hand the host the same floats.
#
# Usage: bench/run.sh [--no-wine]
# Environment: BENCH_RECORDS (records of the main recording, default 10000000 = 150 MB),
#   BENCH_LONG_RECORDS (default 100000000 = 1.5 GB), BENCH_SHORT_RECORDS (default
#   666667 = 10 MB), BENCH_REPEAT (rounds of read/import, default 9), WINEPREFIX.
# Recordings are written under build/bench-data and deleted at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

wine=1
[ "${1:-}" = "--no-wine" ] && wine=0
records=${BENCH_RECORDS:-10000000}
long_records=${BENCH_LONG_RECORDS:-100000000}
short_records=${BENCH_SHORT_RECORDS:-666667}
repeat=${BENCH_REPEAT:-9}
native=build/bench-native
win32=build/bench-win32
data="$PWD/build/bench-data"

cleanup() { rm -rf "$data"; }
trap cleanup EXIT
mkdir -p "$data"

quiet() { "$@" >/dev/null || { echo "failed: $*" >&2; exit 1; }; }

echo "== building"
quiet cmake --preset native -B "$native"
quiet cmake --build "$native" -j4 --target zarn_kernel_bench zarn_generate_recording zarn_import_bench
if [ "$wine" -eq 1 ]; then
  quiet cmake --preset win32 -B "$win32"
  quiet cmake --build "$win32" -j4 --target zarn_import_bench
  source scripts/wine-env.sh
fi

echo "== generating recordings"
"$native/bench/zarn_generate_recording" "$data/short.sd" "$short_records" 1
"$native/bench/zarn_generate_recording" "$data/main.sd" "$records" 2
"$native/bench/zarn_generate_recording" "$data/long.sd" "$long_records" 3
ls -l "$data"

# key=value lines of the import bench -> one value.
value() { sed -n "s/^$1=//p"; }

native_bench() { "$native/bench/zarn_import_bench" "$@"; }
# The Windows program beside the DLL, given the recording's Unix path.
wine_bench() {
  local file=$1
  shift
  (cd "$win32" && wine zarn_import_bench.exe "$(winepath -w "$file" 2>/dev/null)" "$@") | tr -d '\r'
}

echo
echo "== kernels over one resident block of 2000 records (30000 raw bytes), native"
"$native/bench/zarn_kernel_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null |
  awk -F, '
    /_median"?,/ {
      name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
      ns[name] = $3; order[++n] = name; mbs[name] = $6 / 1e6; rps[name] = $7
    }
    END {
      printf "%-34s %12s %16s %12s %14s\n", "stage", "ns/block", "records/s", "MB/s", "memcpy/stage"
      for (i = 1; i <= n; i++) {
        s = order[i]
        printf "%-34s %12.0f %16.0f %12.0f %14.3f\n", s, ns[s], rps[s], mbs[s], ns["memcpy_raw_block"] / ns[s]
      }
    }'

compare_row() {
  local where=$1 out=$2
  printf "%-8s %-12s %16.0f %10.1f\n" "$where" "read only" "$(value read_records_per_s <<<"$out")" \
    "$(value read_MB_per_s <<<"$out")"
  printf "%-8s %-12s %16.0f %10.1f   ratio read/import %s\n" "$where" "import" \
    "$(value import_records_per_s <<<"$out")" "$(value import_MB_per_s <<<"$out")" \
    "$(value ratio_read_over_import <<<"$out")"
}

echo
echo "== end to end: $records records ($(stat -c %s "$data/main.sd") bytes), medians of $repeat rounds"
printf "%-8s %-12s %16s %10s\n" "build" "pass" "records/s" "MB/s"
compare_row native "$(native_bench "$data/main.sd" --repeat "$repeat")"
if [ "$wine" -eq 1 ]; then
  compare_row wine32 "$(wine_bench "$data/main.sd" --repeat "$repeat")"
fi

# Peak memory of a process that only imports: in-process (getrusage / peak working set) and
# as /usr/bin/time sees the whole process (under Wine this includes Wine itself).
memory_row() {
  local where=$1 file=$2
  shift 2
  local report out
  report=$(mktemp)
  out=$(/usr/bin/time -v -o "$report" "$@" | tr -d '\r')
  printf "%-8s %-6s %14s %20s %22s\n" "$where" "$file" "$(value records <<<"$out")" \
    "$(value peak_memory_KiB <<<"$out")" "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$report")"
  rm -f "$report"
}

echo
echo "== peak memory of one import (KiB)"
printf "%-8s %-6s %14s %20s %22s\n" "build" "file" "records" "in-process peak" "whole process max RSS"
for file in short long; do
  memory_row native "$file" "$native/bench/zarn_import_bench" "$data/$file.sd" --import-only
done
if [ "$wine" -eq 1 ]; then
  for file in short long; do
    memory_row wine32 "$file" bash -c 'cd "$0" && exec wine zarn_import_bench.exe "$1" --import-only' \
      "$win32" "$(winepath -w "$data/$file.sd" 2>/dev/null)"
  done
fi

if [ "$wine" -eq 1 ]; then
  echo
  echo "== the floats handed to the host, native against the 32-bit DLL ($short_records records)"
  native_sum=$(native_bench "$data/short.sd" --checksum | value checksum)
  wine_sum=$(wine_bench "$data/short.sd" --checksum | value checksum)
  echo "native $native_sum, wine32 $wine_sum"
  [ "$native_sum" = "$wine_sum" ] || { echo "the builds differ" >&2; exit 1; }
fi

# zarnsd's miniSEED outputs beside copies of the same size on the same file system.
quiet cmake --build "$native" -j4 --target zarnsd
bench/mseed_bench.sh "$native/tools/zarnsd/zarnsd" "$data" "$repeat"
bench/archive_bench.sh "$native/tools/zarnsd/zarnsd" "$data"
