#!/usr/bin/env bash
# Installs the npm packages the tests need (tests/stationxml-reader) exactly as its lock file
# pins them. Idempotent: when node_modules was installed from the lock as it stands, it
# touches nothing and needs no network. Needs node >= 18 and npm >= 7 (Debian 12's will do).
set -euo pipefail
cd "$(dirname "$0")/.."

for command in node npm; do
  if ! command -v "$command" >/dev/null; then
    echo "setup-npm: $command is missing; scripts/setup-debian.sh installs it" >&2
    exit 1
  fi
done

for folder in tests/stationxml-reader; do
  # The lock's digest, written once npm ci has finished, names what node_modules holds.
  stamp="$folder/node_modules/.installed-from-lock"
  wanted=$(sha256sum "$folder/package-lock.json" | cut -d' ' -f1)
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    continue
  fi
  (cd "$folder" && npm ci --no-audit --no-fund)
  echo "$wanted" >"$stamp"
done
