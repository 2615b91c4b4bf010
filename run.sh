#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the client on a demo database folder.
# ZVIT_DEMO_DIR names the folder the demo lives in (default: demo/ in this checkout).
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"

if [ ! -x build/bin/zvitprep ]; then
    echo "Built:"
    ls -1 build/bin
    exit 0
fi
exec build/bin/zvitprep "$@"
