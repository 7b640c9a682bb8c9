#!/usr/bin/env bash
# Installs what is missing, builds Tesk (Release) with everything it uses at run time (the
# driver libraries, the data sources and our source manager, the capture filter, the image
# decoder, the gamma guard) and starts it with simulated cameras of all three families,
# unless TESK_CAMERAS names others. Arguments go to the program.
#   scripts/run.sh [-j N] [program arguments...]    N: parallel jobs (default: every CPU)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc)
if [ "${1:-}" = -j ] && [ -n "${2:-}" ]; then jobs=$2; shift 2
elif [[ "${1:-}" =~ ^-j([0-9]+)$ ]]; then jobs=${BASH_REMATCH[1]}; shift; fi

bash scripts/setup.sh

tree=build/release
targets=(Tesk tesk_image_decoder tesk_gamma_guard tesk_twain_dsm twain_tarn_ds twain_welk_ds
         twain_quor_ds Vandrel tesk_simulated_cameras)
if [ ! -f "$tree/build.ninja" ]; then
  # Measured: about 12 CPU-minutes for every production target and benchmark without a
  # compiler cache; these targets are most of that.
  echo "First build: about $(( (12 + jobs - 1) / jobs )) minutes with $jobs jobs (later builds take seconds)."
fi
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESK_BENCH=OFF -DTESK_TESTS=OFF > /dev/null
cmake --build "$tree" -j "$jobs" --target "${targets[@]}"

export TESK_CAMERAS="${TESK_CAMERAS-welk:2b3tq,tarn:2a1tq,quor:2c2tq}"
exec "$tree/shell/app/program/Tesk" "$@"
