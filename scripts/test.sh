#!/usr/bin/env bash
# Every test: the native suite and the tools' Debian package, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, a bounded fuzzing run, and the 32-bit
# plug-in under Wine. Installs what it needs first.
# Usage: scripts/test.sh [--quick]  (--quick: the native suite and the package only)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
bash scripts/setup-npm.sh

jobs=$(nproc)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

step() { printf '\n=== %s ===\n' "$*"; }

step "include layers"
python3 scripts/check-layers.py

step "native build and tests"
cmake --preset native
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

step "Debian package and installation of the tools"
bash scripts/check-package.sh build/native
[ "$quick" -eq 1 ] && exit 0

step "sanitizer build and tests"
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

if [ -x scripts/fuzz.sh ]; then
  step "bounded fuzzing run"
  FUZZ_SECONDS="${FUZZ_SECONDS:-60}" bash scripts/fuzz.sh
fi

step "32-bit Windows plug-in and its tests under Wine"
source scripts/wine-env.sh
cmake --preset win32
cmake --build --preset win32 -j "$jobs"
ctest --preset win32

