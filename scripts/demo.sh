#!/usr/bin/env bash
# The main job on a built-in example: build the core, the tools and the 32-bit plug-in,
# generate a recording, show what the plug-in reads from it, scan a generated card of a month
# of hourly recordings, import the recording through the core natively and through
# KOB.In.ZARN.dll under Wine, and check both hand the host the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh

jobs=$(nproc)
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" >/dev/null
source scripts/wine-env.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs" >/dev/null

zarnsd=build/native/tools/zarnsd/zarnsd
demo=build/demo
rm -rf "$demo" && mkdir -p "$demo"

step() { printf '\n=== %s ===\n' "$*"; }

step "a generated recording: 10 minutes at 100 samples per second"
"$zarnsd" gen -o "$demo/example.sd" --instrument 201 --rate 100 --duration 600 \
  --content sine --seed 7 --comment "demo recording"
ls -l "$demo/example.sd"

step "zarnsd info: the SD header as the plug-in reads it"
"$zarnsd" info "$demo/example.sd"

step "zarnsd header: the 2048-byte header the plug-in hands the host, field by field"
"$zarnsd" header "$demo/example.sd"

step "zarnsd check"
"$zarnsd" check "$demo/example.sd"

step "zarnsd export: the floats the host receives, as CSV"
"$zarnsd" export "$demo/example.sd" -f csv -o "$demo/example.csv"
head -4 "$demo/example.csv"

step "zarnsd plot"
"$zarnsd" plot "$demo/example.sd" -o "$demo/example.svg"
ls -l "$demo/example.svg"

step "a card: 30 days of hourly recordings, with gaps, an overlap, a duplicate and a cut-short last file"
scripts/demo-card.sh "$zarnsd" "$demo/month"
echo "$(find "$demo/month" -type f | wc -l) files, $(du -sh "$demo/month" | cut -f1)"

step "zarnsd scan: what is on the card, whether it is continuous, and where it is not"
(tool="$PWD/$zarnsd" && cd "$demo" && "$tool" scan month --svg card-availability.svg >card-scan.txt)
head -4 "$demo/card-scan.txt"
echo "  ... $(($(grep -c '^  month/' "$demo/card-scan.txt") - 4)) more recordings"
tail -2 <(sed -n '/^  month\//p' "$demo/card-scan.txt")
echo
sed -n '/^continuity/,$p' "$demo/card-scan.txt"
ls -l "$demo/card-availability.svg"

step "zarnsd report: one page of the card to hand on with it (build/demo/card-report.html)"
(tool="$PWD/$zarnsd" && cd "$demo" &&
  "$tool" report month -o card-report.html --force --title "Demo card, January 2026")
ls -l "$demo/card-report.html"

step "zarnsd archive: a card of three recordings into an SDS archive, with station metadata"
mkdir -p "$demo/card"
for hour in 0 1 2; do
  "$zarnsd" gen -o "$demo/card/F000$hour.sd" --instrument 201 --rate 100 --duration 3600 \
    --start $((1700002800 + hour * 3600)) --content noise --amplitude 2000 --seed "$hour" >/dev/null
done
"$zarnsd" archive "$demo/card" -o "$demo/sds" --network ZN --encoding steim2 \
  --stationxml "$demo/sds/stations.xml"
(cd "$demo/sds" && find . -type f | sort)

step "kobhost (native core): import the recording as one batch"
build/native/kobhost -d "$demo" example.sd --reply "example.sd imported" -o "$demo/native"

step "kobhost.exe under Wine: the same batch through KOB.In.ZARN.dll"
wine build/win32/kobhost.exe -d "$(winepath -w "$demo")" example.sd --reply "example.sd imported" -o "$demo/win32" | tr -d '\r'

step "the header kobhost received through the DLL lists the same"
"$zarnsd" header --received "$demo/win32/0001.header" | diff - <("$zarnsd" header "$demo/example.sd") \
  && echo "identical listing"

step "what the host received: native and DLL byte for byte"
for f in "$demo"/native/*; do
  cmp "$f" "$demo/win32/$(basename "$f")" && echo "identical: $(basename "$f") ($(stat -c %s "$f") bytes)"
done
