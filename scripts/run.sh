#!/usr/bin/env bash
# Installs what is missing, builds Tesk (Release) and starts it with simulated cameras of
# all three families, unless TESK_CAMERAS names others. Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESK_BENCH=OFF > /dev/null
cmake --build build/release -j "$jobs" --target Tesk

export TESK_CAMERAS="${TESK_CAMERAS-welk:2b3tq,tarn:2a1tq,quor:2c2tq}"
exec build/release/shell/app/program/Tesk "$@"
