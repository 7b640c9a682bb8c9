#!/usr/bin/env bash
# The command-line test graph as a user runs it: registers the server in a private
# registration file, lists the capture devices, pulls frames from a simulated Welk camera
# and has GStreamer encode them, then unregisters.
#   graph_tool_check.sh <vandrel_graph> <libVandrel.so>
set -euo pipefail
tool=$1
server=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TESK_COM_REGISTRATION=$work/com_classes.txt
export TESK_RUNTIME_DIR=$work/run
mkdir -m 700 "$TESK_RUNTIME_DIR"
export TESK_CAMERAS=welk:2b3tq

"$tool" register "$server"
devices=$("$tool" list)
[ "$(printf '%s\n' "$devices" | awk -F'\t' '$3 == "00600000" {print $1}' | tr '\n' ' ')" = "Tarn Welk Quor " ] ||
  { echo "unexpected capture devices: $devices" >&2; exit 1; }

read -r width height fps < <("$tool" pull Welk 3 "$work/frames.bgr")
stride=$(( (width * 3 + 3) / 4 * 4 ))
size=$(stat -c %s "$work/frames.bgr")
[ "$size" -eq $(( stride * height * 3 )) ] || { echo "raw file holds $size bytes, not 3 frames of ${width}x${height}" >&2; exit 1; }

mkdir "$work/png"
gst-launch-1.0 -q filesrc location="$work/frames.bgr" ! rawvideoparse format=bgr width="$width" height="$height" \
  framerate="$fps/1" ! videoflip video-direction=vert ! videoconvert ! pngenc ! \
  multifilesink location="$work/png/frame%03d.png"
[ "$(ls "$work/png" | wc -l)" -eq 3 ] || { echo "GStreamer wrote $(ls "$work/png" | wc -l) pictures, not 3" >&2; exit 1; }

"$tool" unregister "$server"
[ -z "$("$tool" list)" ] || { echo "capture devices left after unregistering" >&2; exit 1; }
echo "pulled 3 frames of ${width}x${height} at $fps per second"
