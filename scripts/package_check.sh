#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree, lists it, has lintian check it
# (an error fails), checks that apt can satisfy its dependencies here, unpacks it into a
# scratch root and starts the unpacked program once under a virtual display: its window must
# come up, and it must end cleanly when asked to. Leaves the package and a screenshot in
# <tree>/package/.
# With TESK_TWAIN_DSM_SOURCE naming a checkout of the public TWAIN source manager for Linux
# (as for scripts/twain_peer_check.sh), the manager is built as it comes (it looks in
# /usr/local/lib/twain) and the package is installed here for real: the manager must list our
# three sources and deliver an image from each; after a purge it lists none of them and
# /usr/local is as it was. That needs root (or sudo without a password) and no tesk package
# installed already; otherwise it is skipped, saying why.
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
         /usr/share/mime/packages/tesk-meg.xml \
         /usr/share/icons/hicolor/scalable/apps/tesk.svg; do
  grep -qx "$f" "$out/contents.txt" || { echo "the package lacks $f"; exit 1; }
done
echo "the package holds $(wc -l < "$out/contents.txt") files, the program, drivers, data sources and capture filter among them"
# Debian's own checks of the package: errors fail, warnings are shown.
command -v lintian >/dev/null || { echo "lintian is missing (scripts/setup.sh installs it)"; exit 1; }
status=0
lintian --fail-on error --tag-display-limit 0 "$deb" > "$out/lintian.log" 2>&1 || status=$?
cat "$out/lintian.log"
[ "$status" = 0 ] || { echo "lintian found errors in the package"; exit 1; }
echo "lintian: no errors ($(grep -c '^W:' "$out/lintian.log" || true) warnings)"
for f in /usr/share/doc/tesk/copyright /usr/share/doc/tesk/changelog.gz /usr/share/man/man1/Tesk.1.gz \
         /usr/share/man/man1/tesk_image_decoder.1.gz /usr/share/man/man1/tesk_gamma_guard.1.gz \
         /usr/share/man/man1/vandrel_graph.1.gz; do
  grep -qx "$f" "$out/contents.txt" || { echo "the package lacks $f"; exit 1; }
done
# apt resolves every declared dependency on this Debian (nothing is installed).
apt-get install -s -qq "$deb" > "$out/apt-simulate.log" 2>&1 || { cat "$out/apt-simulate.log"; exit 1; }
echo "apt can install it with its dependencies"

root=$out/root
dpkg-deb -x "$deb" "$root"
# The desktop's file-type database, built from the unpacked package alone, knows both native
# types.
update-mime-database "$root/usr/share/mime" > "$out/mime.log" 2>&1 || { cat "$out/mime.log"; exit 1; }
for type in 'image/x-tesk-tkf:\*.tkf' 'image/x-tesk-meg:\*.meg'; do
  grep -q ":$type\$" "$root/usr/share/mime/globs2" || { echo "the file types lack ${type//\\/}"; exit 1; }
done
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

# The installed package in the public TWAIN source manager, built as it comes.
dsm_src=${TESK_TWAIN_DSM_SOURCE:-}
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
if [ -z "$dsm_src" ]; then
  echo "skipped: the installed package in the public TWAIN source manager; set TESK_TWAIN_DSM_SOURCE" \
       "to a checkout of it (github.com/twain/twain-dsm) to run it"
  exit 0
fi
[ -f "$dsm_src/TWAIN_DSM/src/CMakeLists.txt" ] ||
  { echo "TESK_TWAIN_DSM_SOURCE=$dsm_src holds no TWAIN_DSM/src/CMakeLists.txt"; exit 1; }
if [ -n "$sudo" ] && ! sudo -n true 2>/dev/null; then
  echo "skipped: the installed package in the public TWAIN source manager needs root or sudo without a password"
  exit 0
fi
if dpkg-query -W -f='${Status}' tesk 2>/dev/null | grep -q "installed"; then
  echo "skipped: the installed package in the public TWAIN source manager: a tesk package is installed" \
       "here already, and is not replaced"
  exit 0
fi
app=$tree/twain_source/twain_app
[ -x "$app" ] || { echo "no $app in the tree"; exit 1; }
dsm_build=$home/twain-dsm
# Its default configuration: only the compiler is told not to stop at its warnings.
cmake -S "$dsm_src/TWAIN_DSM/src" -B "$dsm_build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error \
  > "$out/twain-dsm-build.log" 2>&1 && make -C "$dsm_build" -j2 >> "$out/twain-dsm-build.log" 2>&1 ||
  { cat "$out/twain-dsm-build.log"; exit 1; }
manager=$dsm_build/libtwaindsm.so
export TESK_CAMERAS=welk:2b3tq,tarn:2a1tq,quor:2c2tq
# scan <name>: the sources the manager lists and an image from each, into $out/scan-<name>.
scan() {
  rm -rf "$out/scan-$1"
  mkdir -p "$out/scan-$1"
  (cd "$out/scan-$1" && QT_QPA_PLATFORM=offscreen TWAINDSM_LOG="$out/twain-dsm-$1.log" TWAINDSM_LOGMODE=w \
     "$app" --scan "$manager" "$out/scan-$1") > "$out/scan-$1.log" 2>&1
}
ours() { grep -E '^listed (Tarn|Welk|Quor)$' "$out/scan-$1.log" | sort | tr '\n' ' ' || true; }
find /usr/local -mindepth 1 | sort > "$out/usr-local-before.txt"
scan before || true
[ -z "$(ours before)" ] || { cat "$out/scan-before.log"; echo "our sources are listed before the package is installed"; exit 1; }

purge() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tesk > "$out/purge.log" 2>&1; }
trap 'purge || true; rm -rf "$home"' EXIT
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" > "$out/install.log" 2>&1 ||
  { cat "$out/install.log"; exit 1; }
status=0
scan installed || status=$?
cat "$out/scan-installed.log"
[ "$(ours installed)" = "listed Quor listed Tarn listed Welk " ] ||
  { echo "the public TWAIN manager does not list the three installed sources"; exit 1; }
for family in Tarn Welk Quor; do
  size=$(sed -n "s/^$family \([0-9]*x[0-9]*\)$/\1/p" "$out/scan-installed.log")
  [ -n "$size" ] && [ "$(identify -format '%wx%h' "$out/scan-installed/$family.bmp" 2>/dev/null)" = "$size" ] ||
    { echo "no image of $family through the public TWAIN manager"; exit 1; }
done
[ "$status" = 0 ] || { echo "the scan through the public TWAIN manager failed"; exit 1; }
echo "the public TWAIN manager lists the installed Tarn, Welk and Quor sources, an image from each"

purge || { cat "$out/purge.log"; exit 1; }
trap 'rm -rf "$home"' EXIT
scan purged || true
[ -z "$(ours purged)" ] || { cat "$out/scan-purged.log"; echo "our sources are listed after the purge"; exit 1; }
find /usr/local -mindepth 1 | sort > "$out/usr-local-after.txt"
diff "$out/usr-local-before.txt" "$out/usr-local-after.txt" ||
  { echo "the purge left /usr/local changed"; exit 1; }
echo "after the purge the public TWAIN manager lists none of them, and /usr/local is as before"
