#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer),
# writes their seed corpora with the SD fixture writer and runs each target for
# FUZZ_SECONDS seconds (default 60). Exits nonzero on any finding; the input that found it
# is kept under <build>/findings/<target>/.
#
#   FUZZ_SECONDS=600 scripts/fuzz.sh                  every target for ten minutes
#   FUZZ_TARGETS="batch_driver" scripts/fuzz.sh       only the named targets
#   FUZZ_BUILD_DIR=build/my-fuzz scripts/fuzz.sh      another build directory
#   FUZZ_PARALLEL=0 scripts/fuzz.sh                   one target after the other (default:
#                                                     side by side, one core each)
#
# The corpus each run grows is kept under <build>/corpus/<target>/ and reused by the next.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD_DIR:-build/fuzz}"
targets=(${FUZZ_TARGETS:-import_file header_population batch_driver sample_kernels steim2 stream_packer})

max_len() {
  case "$1" in
    import_file) echo 70000 ;;  # room for a short block and two full ones
    header_population) echo 1036 ;;
    sample_kernels) echo 30020 ;;  # five factors and a whole block
    steim2) echo 26000 ;;  # steps enough for two full records of 4096 bytes
    stream_packer) echo 40000 ;;  # three Steim-2 records of small steps, or ten of float32
    *) echo 8192 ;;
  esac
}

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-4}" --target fuzz_make_seeds \
  $(printf 'fuzz_%s ' "${targets[@]}")

rm -rf "$build/seeds"
"$build/fuzz/fuzz_make_seeds" "$build/seeds"

# Runs one target; its summary goes to the log, its status is the result.
run_target() {
  local target="$1" corpus="$build/corpus/$1" findings="$build/findings/$1" status=0
  mkdir -p "$corpus" "$findings"
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$(max_len "$target")" \
    -timeout=25 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$build/seeds/$target" >"$build/fuzz_$target.log" 2>&1 || status=$?
  [ -z "$(ls -A "$findings")" ] || status=1
  return "$status"
}

report() {
  local target="$1" status="$2"
  printf '\n--- fuzz_%s, %ss ---\n' "$target" "$seconds"
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|number_of_executed_units|finding:|ERROR|SUMMARY' \
    "$build/fuzz_$target.log" || true
  if [ "$status" -ne 0 ]; then
    echo "fuzz_$target: finding, see $build/findings/$target and $build/fuzz_$target.log" >&2
  fi
}

failed=0
if [ "${FUZZ_PARALLEL:-1}" = 1 ]; then
  declare -A pids
  for target in "${targets[@]}"; do
    run_target "$target" &
    pids[$target]=$!
  done
  for target in "${targets[@]}"; do
    status=0
    wait "${pids[$target]}" || status=$?
    report "$target" "$status"
    [ "$status" -eq 0 ] || failed=1
  done
else
  for target in "${targets[@]}"; do
    status=0
    run_target "$target" || status=$?
    report "$target" "$status"
    [ "$status" -eq 0 ] || failed=1
  done
fi
exit "$failed"
