#!/usr/bin/env bash
# The benchmark table: the conversion kernels over a resident block beside memcpy of the
# same bytes; the end-to-end import of a generated recording beside a pass that only reads
# the same blocks, natively and through KOB.In.ZARN.dll under Wine (in-process times, Wine
# start-up excluded); peak memory for a short and a long recording; and a check that the
# native and the 32-bit builds hand the host the same floats. Natively the import is timed
# with each of two kernels in the same rounds (the fastest two this processor runs: on a
# processor with AVX-512 VBMI that kernel and AVX2); the DLL always converts with its own
# choice, which the table names.
#
# Usage: bench/run.sh [--no-wine]
# Environment: BENCH_RECORDS (records of the main recording, default 10000000 = 150 MB),
#   BENCH_LONG_RECORDS (default 100000000 = 1.5 GB), BENCH_SHORT_RECORDS (default
#   666667 = 10 MB), BENCH_REPEAT (rounds of read/import, default 9), BENCH_KERNELS (the
#   kernels of the native import, comma-separated, default the fastest two that run here),
#   WINEPREFIX.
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

# The plug-in's rows beside their floor: plain reading of the same blocks with the same
# reads; one import row for each kernel the bench timed.
compare_row() {
  local where=$1 out=$2 how=$3 kernel
  printf "%-8s %-30s %16.0f %10.1f\n" "$where" "floor: read only" \
    "$(value read_records_per_s <<<"$out")" "$(value read_MB_per_s <<<"$out")"
  for kernel in $(value kernels <<<"$out" | tr , ' '); do
    printf "%-8s %-30s %16.0f %10.1f %8s %20s\n" "$where" "import, $kernel ($how)" \
      "$(value "import_${kernel}_records_per_s" <<<"$out")" \
      "$(value "import_${kernel}_MB_per_s" <<<"$out")" \
      "$(value "ratio_read_over_import_${kernel}" <<<"$out")" \
      "$(value "round_ratio_min_${kernel}" <<<"$out")..$(value "round_ratio_max_${kernel}" <<<"$out")"
  done
  printf "%-8s %-30s %16.0f %10.1f %8s\n" "$where" "limit: read + stores" \
    "$(value limit_records_per_s <<<"$out")" "$(value limit_MB_per_s <<<"$out")" \
    "$(value ratio_read_over_limit <<<"$out")"
}

echo
echo "== end to end: $records records ($(stat -c %s "$data/main.sd") bytes), medians of $repeat alternated rounds"
echo "   ratio = read time / import time (goal: at least 0.82); rounds = least..greatest round ratio;"
echo "   limit = the same reads, each block's floats stored as zeros instead of converted"
echo "   native: each kernel forced in turn within every round; wine32: the DLL's own choice"
kernels=${BENCH_KERNELS:-$(native_bench --kernels-here | value kernels_here | cut -d, -f1,2)}
printf "%-8s %-30s %16s %10s %8s %20s\n" "build" "pass" "records/s" "MB/s" "ratio" "rounds"
compare_row native "$(native_bench "$data/main.sd" --repeat "$repeat" --kernels "$kernels")" forced
if [ "$wine" -eq 1 ]; then
  compare_row wine32 "$(wine_bench "$data/main.sd" --repeat "$repeat")" "the DLL's choice"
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

# ---------------------------------------------------------------- zarnsd outputs
# Each zarnsd command beside its floor, copying a file of the output's size on the same file
# system (for plot, whose output is small, a file of the recording's size), alternated
# round by round; medians of the rounds and the ratio floor time / command time.
quiet cmake --build "$native" -j4 --target zarnsd
zarnsd="$native/tools/zarnsd/zarnsd"

# Milliseconds of one run of "$@", the output removed before.
run_ms() {
  local out=$1
  shift
  rm -f "$out"
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# tool_row LABEL FLOOR_SIZE_FILE OUTPUT COMMAND...
tool_row() {
  local label=$1 sized=$2 out=$3
  shift 3
  local tool_times=() copy_times=()
  for ((round = 0; round < repeat; round++)); do
    tool_times+=("$(run_ms "$out" "$@")")
    copy_times+=("$(run_ms "$data/copy.bin" cp "$sized" "$data/copy.bin")")
  done
  local tool copy
  tool=$(printf '%s\n' "${tool_times[@]}" | median)
  copy=$(printf '%s\n' "${copy_times[@]}" | median)
  printf "%-30s %12s %10s %10s %8.2f\n" "$label" "$(stat -c %s "$sized")" "$copy" "$tool" \
    "$(awk -v c="$copy" -v t="$tool" 'BEGIN { print (t > 0) ? c / t : 0 }')"
  rm -f "$data/copy.bin"
}

echo
echo "== zarnsd outputs: $records records, medians of $repeat alternated rounds (ms)"
echo "   floor = copying a file of the output's size (plot: of the recording's size); ratio = floor / command"
printf "%-30s %12s %10s %10s %8s\n" "command" "floor bytes" "floor" "command" "ratio"
"$zarnsd" export "$data/main.sd" -f f32 -o "$data/sized.f32"
tool_row "export -f f32" "$data/sized.f32" "$data/out.f32" \
  "$zarnsd" export "$data/main.sd" -f f32 -o "$data/out.f32"
"$zarnsd" export "$data/main.sd" -f csv -o "$data/sized.csv"
cores=$(nproc)
for threads in 1 2 4 "$cores"; do
  tool_row "export -f csv, $threads thread(s)" "$data/sized.csv" "$data/out.csv" \
    "$zarnsd" export "$data/main.sd" -f csv --threads "$threads" -o "$data/out.csv"
done
tool_row "plot" "$data/main.sd" "$data/out.svg" "$zarnsd" plot "$data/main.sd" -o "$data/out.svg"
rm -f "$data"/sized.* "$data"/out.*

echo
echo "== zarnsd peak memory (max RSS, KiB): the same whatever the length"
printf "%-24s %14s %14s\n" "command" "short" "main"
for command in "export -f f32" "export -f csv" "plot"; do
  row=()
  for file in short main; do
    report=$(mktemp)
    case $command in
      plot) /usr/bin/time -v -o "$report" "$zarnsd" plot "$data/$file.sd" -o /dev/null ;;
      *) /usr/bin/time -v -o "$report" "$zarnsd" $command -o /dev/null "$data/$file.sd" ;;
    esac
    row+=("$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$report")")
    rm -f "$report"
  done
  printf "%-24s %14s %14s\n" "$command" "${row[0]}" "${row[1]}"
done

# zarnsd's miniSEED export and archive beside copies on the same file system.
bench/mseed_bench.sh "$zarnsd" "$data" "$repeat"
bench/archive_bench.sh "$zarnsd" "$data"
bench/quality.sh "$zarnsd" "$data"
