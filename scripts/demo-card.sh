#!/usr/bin/env bash
# Writes the demo's SD card: 30 days of hourly recordings of instrument 201 at 1 sample per
# second from 2026-01-01, one folder a day, with what a real card brings along: a restart
# that lost three hours on 6 January and one that lost an hour on 19 January, a recording on
# 12 January that ran five minutes into the next one, a file copied twice (once into
# backup/), a last file cut short mid-record when the power failed, and a log file.
#
# Usage: scripts/demo-card.sh ZARNSD CARD
set -euo pipefail
zarnsd=$1
card=$2
rm -rf "$card"
start=1767225600  # 2026-01-01T00:00:00Z

skipped() {  # hours lost to restarts
  case "$1" in
    2026-01-06T03 | 2026-01-06T04 | 2026-01-06T05 | 2026-01-19T14) return 0 ;;
  esac
  return 1
}

for day in $(seq 0 29); do
  folder="$card/$(date -u -d "@$((start + day * 86400))" +%Y-%m-%d)"
  mkdir -p "$folder"
  for hour in $(seq 0 23); do
    t=$((start + day * 86400 + hour * 3600))
    name=$(date -u -d "@$t" +%Y-%m-%dT%H)
    skipped "$name" && continue
    duration=3600
    extra=()
    [ "$name" = 2026-01-12T07 ] && duration=3900
    [ "$name" = 2026-01-30T23 ] && { duration=1234; extra=(--trailing-bytes 7); }
    "$zarnsd" gen -o "$folder/$name.sd" --instrument 201 --rate 1 --start "$t" \
      --duration "$duration" --content noise --seed "$((day * 24 + hour + 1))" \
      --comment "demo card" "${extra[@]}"
  done
done
mkdir -p "$card/backup"
cp "$card/2026-01-03/2026-01-03T10.sd" "$card/backup/2026-01-03T10.sd"
printf 'boot 2026-01-01T00:00:00Z\nrestart 2026-01-06T06:00:00Z\nrestart 2026-01-19T15:00:00Z\n' \
  >"$card/LOG.TXT"
