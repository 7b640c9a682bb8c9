#!/usr/bin/env bash
# Installs the Debian 12 packages Tesk builds and tests with, only when some are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev clang-format lld
  # each stage's processor time in the test script's table
  time
  qt6-base-dev libgl-dev libx11-dev libxrandr-dev
  # the desktop session's protocol: the program drops a lost session manager through libICE,
  # and the tests run a session manager of their own over libSM
  libsm-dev libice-dev
  # the toolbar icons, and the Qt plug-in that draws their SVG files
  breeze-icon-theme libqt6svg6
  libopencv-dev libfftw3-dev libfreeimage-dev libtiff-dev zlib1g-dev libsqlite3-dev
  # USB cameras through usbfs, and USB devices emulated for their tests
  libusb-1.0-0-dev umockdev libumockdev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # independent readers that the file-format tests decode our files with
  netpbm imagemagick sqlite3 poppler-utils
  # the outside consumer that reads the frames the capture filter's test graph pulls
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # a virtual display for looking at the program's windows, and finding them there
  xvfb xauth x11-utils
  # the outside focus stacker the multi-focus benchmark compares with
  enfuse
  # Debian's checks of the package the package stage builds, and the file-type database
  lintian shared-mime-info
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
