#!/usr/bin/env bash
# Two builds of zarnsd archive the same cards into archives of their own, run by run; every day
# file, StationXML document and line either prints must be the same. The runs bring what the
# archive meets: gaps, a card's own overlap, a card continuing the one before, a card
# overlapping the archive with equal and with differing samples, --replace, a card of days
# before the archive's and one inside an archive's gap, at 100 Hz and at 4321.123 Hz, in both
# encodings; then the bench's 30-day card when BENCH_ARCHIVE_DAYS is not 0.
#
# Usage: bench/archive_bytes.sh ZARNSD_BEFORE ZARNSD_AFTER DATA_DIR
# Exit status 0 when every output is the same.
set -euo pipefail
before=$(realpath "$1") after=$(realpath "$2") data=$3
days=${BENCH_ARCHIVE_DAYS:-30}
start=1700006400  # 2023-11-15T00:00:00Z
rm -rf "$data" && mkdir -p "$data"
cd "$data"

gen() {  # CARD NAME HOUR_OFFSET_SECONDS DURATION SEED [RATE]
  mkdir -p "$1"
  "$before" gen -o "$1/$2.sd" --start $((start + $3)) --duration "$4" --content noise \
    --amplitude 2000 --seed "$5" --rate "${6:-100}" >/dev/null
}
hour=3600
# Hours 0-29, one lost at hour 10, hour 20 run past into a copy of 20:30 that differs.
for h in $(seq 0 29); do [ "$h" = 10 ] || gen first "H$h" $((h * hour)) $hour "$h"; done
gen first overlap $((20 * hour + 1800)) $hour 999
# Hours 30-40 continue it; 26-29 again, equal; hour 28 differing in a card of its own.
for h in $(seq 26 40); do gen second "H$h" $((h * hour)) $hour "$h"; done
gen differing H28 $((28 * hour)) $hour 777
# The day before the archive's first; the hour lost at 10 brought back later.
for h in $(seq -24 -1); do gen before "H$h" $((h * hour)) $hour $((h + 100)); done
gen lost H10 $((10 * hour)) $hour 10
# A rate off the second's grid, across midnight.
gen odd A $((23 * hour)) 7200 5 4321.123
gen oddnext B $((25 * hour)) 3600 6 4321.123

runs=(
  "first" "second" "differing" "differing --replace" "before" "lost" "first"
)
status=0
for encoding in float32 steim2; do
  for build in before after; do
    zarnsd=${!build}
    root="sds-$encoding-$build"
    log="log-$encoding-$build"
    : >"$log"
    for run in "${runs[@]}"; do
      # shellcheck disable=SC2086
      "$zarnsd" archive $run -o "$root" --encoding "$encoding" --threads 3 \
        --stationxml "$root/stations.xml" >>"$log" 2>&1 || echo "status $?" >>"$log"
    done
    "$zarnsd" archive odd oddnext -o "$root-odd" --encoding "$encoding" >>"$log" 2>&1 ||
      echo "status $?" >>"$log"
    sed -i "s|$root|ROOT|g; s|<Created>[^<]*</Created>||" "$log" "$root/stations.xml"
  done
  for build in before after; do
    (cd "sds-$encoding-$build" && find . -type f -not -path './.zarnsd/*' | LC_ALL=C sort |
      xargs sha256sum) >"digests-$encoding-$build"
    (cd "sds-$encoding-$build-odd" && find . -type f -not -path './.zarnsd/*' | LC_ALL=C sort |
      xargs sha256sum) >>"digests-$encoding-$build"
  done
  files=$(wc -l <"digests-$encoding-before")
  if cmp -s "digests-$encoding-before" "digests-$encoding-after" &&
    cmp -s "log-$encoding-before" "log-$encoding-after"; then
    echo "$encoding: the same $files files and the same words from both builds"
  else
    echo "$encoding: the builds differ"
    diff "digests-$encoding-before" "digests-$encoding-after" | head -20 || true
    diff "log-$encoding-before" "log-$encoding-after" | head -20 || true
    status=1
  fi
done

if [ "$days" != 0 ]; then
  mkdir -p card
  seq 0 $((days * 24 - 1)) | xargs -P "$(nproc)" -I{} sh -c \
    '"$0" gen -o "$1/F$(printf %04d {}).sd" --start $(( $2 + {} * 3600 )) --duration 3600 \
       --content noise --amplitude 2000 --seed {} >/dev/null' "$before" card "$start"
  for encoding in float32 steim2; do
    for build in before after; do
      zarnsd=${!build}
      rm -rf bench-sds
      "$zarnsd" archive card -o bench-sds --encoding "$encoding" >/dev/null
      (cd bench-sds && find . -type f -not -path './.zarnsd/*' | LC_ALL=C sort |
        xargs sha256sum) >"bench-$encoding-$build"
    done
    if cmp -s "bench-$encoding-before" "bench-$encoding-after"; then
      echo "$encoding, $days days: the same $(wc -l <"bench-$encoding-before") day files"
    else
      echo "$encoding, $days days: the builds differ"
      status=1
    fi
  done
  rm -rf bench-sds card
fi
exit "$status"
