#!/usr/bin/env bash
# The outputs of every command over the demo's recording and card, as SHA-256 digests, held
# against the committed list beside this script: a change that alters one byte of what
# info, check, header, scan, export, plot or archive write shows here, output by output.
#
# Usage: tests/zarnsd/demo_outputs.sh ZARNSD WORKDIR          compare with the list
#        tests/zarnsd/demo_outputs.sh ZARNSD WORKDIR --write  rewrite the list
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zarnsd=$(realpath "$1")
work=$2
list="$here/demo_outputs.sha256"
rm -rf "$work" && mkdir -p "$work/out"
cd "$work"

# What a command writes to stdout and stderr, and its exit status, kept as one output.
run() {
  local name=$1
  shift
  local status=0
  "$zarnsd" "$@" >"out/$name.stdout" 2>"out/$name.stderr" || status=$?
  echo "$status" >"out/$name.status"
}

"$zarnsd" gen -o example.sd --instrument 201 --rate 100 --duration 600 --content sine --seed 7 \
  --comment "demo recording" >/dev/null
bash "$here/../../scripts/demo-card.sh" "$zarnsd" month
mkdir -p card
for hour in 0 1 2; do
  "$zarnsd" gen -o "card/F000$hour.sd" --instrument 201 --rate 100 --duration 3600 \
    --start $((1700002800 + hour * 3600)) --content noise --amplitude 2000 --seed "$hour" >/dev/null
done

run info info example.sd
run info-json info --json example.sd
run header header example.sd
run check check example.sd
run check-month check month
run info-json-month info --json month
run export-csv export example.sd -f csv -o out/example.csv
run export-csv-utc export example.sd -f csv --time utc -o out/example-utc.csv
run export-f32 export example.sd -f f32 -o out/example.f32
run export-mseed export example.sd -f mseed -o out/example.mseed
run export-mseed-steim2 export example.sd -f mseed --encoding steim2 --network ZN \
  --start 2026-01-01T00:00:00.123456 -o out/example-steim2.mseed
run plot plot example.sd -o out/example.svg
run scan scan month --svg out/month-availability.svg
run scan-json scan --json month
run archive-card archive card -o sds-card --network ZN --encoding steim2 \
  --stationxml out/card-stations.xml
run archive-month archive month -o sds-month --stationxml out/month-stations.xml
run archive-month-again archive month -o sds-month
for xml in out/*-stations.xml; do  # the one line that tells when the file was made
  sed -i 's|<Created>[^<]*</Created>|<Created/>|' "$xml"
done

digests() {
  # The catalogue records when each run was: no two runs make the same bytes.
  find out sds-card sds-month -type f -not -name 'catalogue.sqlite*' | LC_ALL=C sort |
    xargs sha256sum
}
if [ "${3:-}" = "--write" ]; then
  digests >"$list"
  echo "wrote $list"
  exit 0
fi
if ! diff <(digests) "$list"; then
  echo "demo outputs differ from $list (< now, > listed)" >&2
  exit 1
fi
echo "every demo output is byte for byte as listed"
