#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree, lists it, checks that apt can
# satisfy its dependencies here, unpacks it into a scratch root and starts the unpacked
# program once under a virtual display: its window must come up, and it must end cleanly
# when asked to. Leaves the package and a screenshot in <tree>/package/.
#   package_check.sh <tree>
set -euo pipefail
tree=$(cd "$1" && pwd)
out=$tree/package
rm -rf "$out"
mkdir -p "$out"
(cd "$out" && cpack -G DEB --config "$tree/CPackConfig.cmake" > cpack.log 2>&1) ||
  { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/tesk_*_amd64.deb)
echo "built $(basename "$deb") ($(du -h "$deb" | cut -f1))"
dpkg-deb -f "$deb" Package Version Architecture Depends
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./|/|' > "$out/contents.txt"
for f in /usr/bin/Tesk /usr/bin/tesk_image_decoder /usr/bin/tesk_gamma_guard /usr/bin/vandrel_graph \
         /usr/lib/tesk/libDarv_Welk.so /usr/lib/tesk/libVandrel.so /usr/lib/tesk/libTeskTwainDsm.so \
         /usr/lib/tesk/libtesk_opencv_reader.so \
         /usr/lib/twain/Tarn/Tarn.ds /usr/lib/twain/Welk/Welk.ds /usr/lib/twain/Quor/Quor.ds \
         /usr/share/applications/tesk.desktop /usr/share/mime/packages/tesk-tkf.xml \
         /usr/share/icons/hicolor/scalable/apps/tesk.svg; do
  grep -qx "$f" "$out/contents.txt" || { echo "the package lacks $f"; exit 1; }
done
echo "the package holds $(wc -l < "$out/contents.txt") files, the program, drivers, data sources and capture filter among them"
# apt resolves every declared dependency on this Debian (nothing is installed).
apt-get install -s -qq "$deb" > "$out/apt-simulate.log" 2>&1 || { cat "$out/apt-simulate.log"; exit 1; }
echo "apt can install it with its dependencies"

root=$out/root
dpkg-deb -x "$deb" "$root"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config TESK_DATA_DIR=$home/data TESK_RUNTIME_DIR=$home/run
mkdir -p "$TESK_RUNTIME_DIR" && chmod 700 "$TESK_RUNTIME_DIR"
export TESK_CAMERAS=welk:2b3tq
unset QT_QPA_PLATFORM
# The unpacked program under a virtual display: wait for its window, take a picture, end it.
xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
  "$0" & pid=$!
  for _ in $(seq 600); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"Tesk" && break
    kill -0 $pid 2>/dev/null || { echo "the installed program ended at start"; exit 1; }
    sleep 0.1
  done
  xwininfo -root -tree | grep -q "\"Tesk" || { echo "no Tesk window came up"; kill $pid; exit 1; }
  sleep 2
  import -window root "$1" || true
  kill -TERM $pid
  wait $pid || { status=$?; [ $status = 143 ] || { echo "the program ended with $status"; exit 1; }; }
  echo "the installed program started, showed its window and ended"
' "$root/usr/bin/Tesk" "$out/started.png"
