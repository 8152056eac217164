#!/usr/bin/env bash
# The main job on a built-in example: build, generate a recording, and show what the
# plug-in makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
