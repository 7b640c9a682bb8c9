#!/usr/bin/env bash
# Runs our C TWAIN application through the public open-source TWAIN source manager for
# Linux, which loads the given data source: the check that a Linux TWAIN host can open the
# source and receive an image by each transfer mechanism.
#   twain_peer_check.sh <twain_app> <data source .ds>
# TESK_TWAIN_DSM_SOURCE names a checkout of that manager (the folder holding TWAIN_DSM/src).
# Without it the check is skipped (exit 77). The manager is built in a temporary folder with
# its source folder pointed at a temporary folder holding a copy of our source.
set -euo pipefail
app=$1
ds=$2
src=${TESK_TWAIN_DSM_SOURCE:-}
if [ -z "$src" ]; then
  echo "skipped: set TESK_TWAIN_DSM_SOURCE to a checkout of the public TWAIN source manager" \
       "(github.com/twain/twain-dsm) to run the data source in it"
  exit 77
fi
if [ ! -f "$src/TWAIN_DSM/src/CMakeLists.txt" ]; then
  echo "TESK_TWAIN_DSM_SOURCE=$src holds no TWAIN_DSM/src/CMakeLists.txt" >&2
  exit 1
fi
command -v file >/dev/null || { echo "the manager needs the 'file' command" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sources" "$work/build" "$work/out"
# The manager checks each source with file(1), which must see the object itself, not a link.
cp "$ds" "$work/sources/"
cmake -S "$src/TWAIN_DSM/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
      "-DCMAKE_CXX_FLAGS=-DkTWAIN_DS_DIR=\\\"$work/sources\\\" -Wno-error" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; exit 1; }
make -C "$work/build" -j3 >>"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }

name=$(basename "$ds" .ds)
# The manager keeps allocations of its own for the life of the process.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
  "$app" "$work/build/libtwaindsm.so" "$name" "$work/out"
echo "the outside manager loaded $name and transferred by every mechanism"
