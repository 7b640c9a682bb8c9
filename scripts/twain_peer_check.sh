#!/usr/bin/env bash
# Runs our C TWAIN application through the public open-source TWAIN source manager for
# Linux, which loads the given data source: the check that a Linux TWAIN host can open the
# source and receive an image by each transfer mechanism.
#   twain_peer_check.sh <twain_app> <data source .ds>
# TESK_TWAIN_DSM_SOURCE names a checkout of that manager (the folder holding TWAIN_DSM/src).
# Without it the check is skipped (exit 77). The manager is built in a temporary folder with
# its source folder pointed at a temporary folder holding a copy of our source.
# TESK_TWAIN_SAMPLES_SOURCE may name a checkout of the public TWAIN sample applications (the
# folder holding TWAIN-Samples/); its console application is then built against that manager
# and opens the source, lists it and negotiates its transfer mechanism.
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
# A camera family's source finds its driver library through RUNPATH $ORIGIN/../drivers.
family=0
if readelf -d "$ds" | grep -q 'NEEDED.*libDarv_'; then
  family=1
  ln -s "$(cd "$(dirname "$ds")/../drivers" && pwd)" "$work/drivers"
  export TESK_CAMERAS=${TESK_CAMERAS:-welk:2b3tq,tarn:2a1tq,quor:2c2tq}
  export TESK_DATA_DIR=$work/data TESK_RUNTIME_DIR=$work/runtime XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$work/data" "$work/runtime" && chmod 700 "$work/runtime"
fi
cmake -S "$src/TWAIN_DSM/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
      "-DCMAKE_CXX_FLAGS=-DkTWAIN_DS_DIR=\\\"$work/sources\\\" -Wno-error" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; exit 1; }
make -C "$work/build" -j3 >>"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }

name=$(basename "$ds" .ds)
# The manager keeps allocations of its own for the life of the process.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
# Our application checks the scripted source's frames; a camera's source is checked below.
if [ "$family" = 0 ]; then
  "$app" "$work/build/libtwaindsm.so" "$name" "$work/out"
  echo "the outside manager loaded $name and transferred by every mechanism"
fi

samples=${TESK_TWAIN_SAMPLES_SOURCE:-}
[ -n "$samples" ] || exit 0
s="$samples/TWAIN-Samples"
[ -d "$s/Twain_App_sample01/src" ] || { echo "no TWAIN-Samples/Twain_App_sample01 in $samples" >&2; exit 1; }
mkdir -p "$work/samples/pub/external" "$work/samples/pub"
cp -r "$s/common" "$s/Twain_App_sample01" "$work/samples/"
cp -r "$s/pub/external/include" "$work/samples/pub/external/"
[ -d "$s/pub/include" ] && cp -r "$s/pub/include" "$work/samples/pub/"
# Point the sample at the manager built above, and let today's compiler take its min() calls.
sed -i "s|\"/usr/local/lib/\"|\"$work/build/\"|" "$work/samples/common/Common.h"
sed -i 's/min(\([^,]*\), *\([0-9]*\))/min<TW_UINT32>(\1, \2)/' "$work/samples/Twain_App_sample01/src/TwainApp.cpp"
(cd "$work/samples/Twain_App_sample01/src" &&
  g++ -w -DUNIX -I../../pub/external/include -I../../pub/include -I../../common \
      ../../common/CTiffWriter.cpp ../../common/CommonTWAIN.cpp ../../common/TwainString.cpp \
      DSMInterface.cpp main.cpp TwainApp.cpp TwainApp_ui.cpp TwainAppCMD.cpp \
      -o "$work/sample_app" -lfreeimage -ldl -lpthread) >"$work/sample_build.log" 2>&1 ||
  { cat "$work/sample_build.log" >&2; exit 1; }
# A sanitized source needs its runtime in the host, which the sample is not built with.
# It is clang's (the test script's sanitizer tree) or GCC's.
preload=""
symbols=$(nm -D "$ds" 2>/dev/null || true)
if readelf -d "$ds" | grep -q 'NEEDED.*libclang_rt\.asan'; then
  preload=$(clang -print-resource-dir)/lib/linux/libclang_rt.asan-x86_64.so
elif grep -q __asan_init <<<"$symbols"; then
  preload=$(gcc -print-file-name=libasan.so)
fi
status=0
out=$(printf 'cdsm\nlds\ncds1\ncaps\n1\nq\nq\nxds\nxdsm\nq\n' |
      LD_PRELOAD=$preload timeout 120 "$work/sample_app" 2>&1) || status=$?
[ "$status" = 0 ] || { echo "$out"; echo "the sample application ended with status $status" >&2; exit 1; }
for want in "1: $name by" "Data source successfully opened!" "1 - Memory" "Data source successfully closed"; do
  grep -qF "$want" <<<"$out" || { echo "$out"; echo "the sample application did not show: $want" >&2; exit 1; }
done
echo "the sample application listed, opened and negotiated with $name"

# A camera's source with its user interface in the sample application, which enables it
# and blocks in a wait for the announcement: the dialog runs on the source's own window
# thread, a click on its Capture button announces the image and the sample transfers it.
[ "$family" = 1 ] || exit 0
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null ||
  { echo "no xvfb-run or xdotool: the capture through the dialog was not tried"; exit 0; }
cat >"$work/scan.sh" <<SCAN
# The dialog must reach the virtual display, not an off-screen platform a test run asks for.
unset QT_QPA_PLATFORM
cd "$work/out"
{ printf 'cdsm\nlds\ncds1\nscan\n'; sleep 30; printf 'xds\nxdsm\nq\n'; } |
  LD_PRELOAD=$preload timeout 120 "$work/sample_app" >"$work/scan.log" 2>&1 &
sample=\$!
# The dialog is captioned with the camera's model; its Capture button sits at its top left.
timeout 60 xdotool search --sync --onlyvisible --name 'TQ\$' >/dev/null || exit 1
sleep 5
xdotool mousemove 40 20 click 1
wait \$sample
SCAN
status=0
timeout 180 xvfb-run -a -s '-screen 0 1920x1080x24' bash "$work/scan.sh" || status=$?
out=$(cat "$work/scan.log")
[ "$status" = 0 ] || { echo "$out"; echo "the scan through the dialog ended with status $status" >&2; exit 1; }
grep -qF 'saved...' <<<"$out" || { echo "$out"; echo "the sample application saved no image" >&2; exit 1; }
saved=$(ls "$work/out" | head -1)
echo "the sample application enabled $name with its dialog, captured and saved $saved:" \
     "$(identify -format '%wx%h' "$work/out/$saved" 2>/dev/null || echo '?')"
