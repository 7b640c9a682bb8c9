#!/usr/bin/env bash
# The command-line test graph as a user runs it: registers the server in a private
# registration file, lists the capture devices, pulls frames from simulated Welk and Quor
# cameras and has GStreamer encode them with the format the pull printed, as the README's
# recipe does, then unregisters. A registration left behind by a server that was removed
# (a purged package) is ignored with a message.
#   graph_tool_check.sh <vandrel_graph> <libVandrel.so>
set -euo pipefail
tool=$1
server=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TESK_COM_REGISTRATION=$work/com_classes.txt
export TESK_RUNTIME_DIR=$work/run
mkdir -m 700 "$TESK_RUNTIME_DIR"
export TESK_CAMERAS=welk:2b3tq,quor:2c2tq

# The server registered from a folder that is then gone.
"$tool" register "$server"
gone=$work/removed/libVandrel.so
sed -i "s|\t$(realpath "$server")\t|\t$gone\t|" "$TESK_COM_REGISTRATION"
grep -q "$gone" "$TESK_COM_REGISTRATION" || { echo "the registration names no server path" >&2; exit 1; }
devices=$("$tool" list 2>"$work/list.err")
[ -z "$devices" ] || { echo "a removed server's devices are listed: $devices" >&2; exit 1; }
[ "$(grep -c "names $gone, which is gone" "$work/list.err")" = 4 ] ||
  { echo "listing did not say that the server is gone:" >&2; cat "$work/list.err" >&2; exit 1; }

"$tool" register "$server"
devices=$("$tool" list)
[ "$(printf '%s\n' "$devices" | awk -F'\t' '$3 == "00600000" {print $1}' | tr '\n' ' ')" = "Tarn Welk Quor " ] ||
  { echo "unexpected capture devices: $devices" >&2; exit 1; }

for camera in Welk Quor; do
  # The README's recipe: the format comes from what the pull prints.
  read -r width height fps < <("$tool" pull $camera 3 "$work/frames.bgr")
  stride=$(( (width * 3 + 3) / 4 * 4 ))
  size=$(stat -c %s "$work/frames.bgr")
  [ "$size" -eq $(( stride * height * 3 )) ] ||
    { echo "$camera: raw file holds $size bytes, not 3 frames of ${width}x${height}" >&2; exit 1; }
  rm -rf "$work/png"
  mkdir "$work/png"
  gst-launch-1.0 -q filesrc location="$work/frames.bgr" ! rawvideoparse format=bgr width="$width" height="$height" \
    framerate="$fps/1" ! videoflip video-direction=vert ! videoconvert ! pngenc ! \
    multifilesink location="$work/png/frame%03d.png"
  [ "$(ls "$work/png" | wc -l)" -eq 3 ] ||
    { echo "$camera: GStreamer wrote $(ls "$work/png" | wc -l) pictures, not 3" >&2; exit 1; }
  [ "$(identify -format '%wx%h\n' "$work/png/frame000.png")" = "${width}x${height}" ] ||
    { echo "$camera: the picture is not ${width}x${height}" >&2; exit 1; }
  echo "$camera: pulled 3 frames of ${width}x${height} at $fps per second"
done

"$tool" unregister "$server"
[ -z "$("$tool" list)" ] || { echo "capture devices left after unregistering" >&2; exit 1; }
