#!/usr/bin/env bash
# The command-line test graph as a user runs it: registers the server in a private
# registration file, lists the capture devices, pulls frames from simulated Welk and Quor
# cameras and has GStreamer encode them with the format the pull printed, as the README's
# recipe does; streams into a FIFO that GStreamer reads while the pull runs; ends a pull
# early (its reader goes, Ctrl-C) and finds the frames it wrote kept; then unregisters. A
# registration left behind by a server that was removed (a purged package) is ignored
# with a message.
#   graph_tool_check.sh <vandrel_graph> <libVandrel.so>
set -euo pipefail
tool=$1
server=$2
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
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

# Streaming, as the README's recipe does it: the format first, then GStreamer reads a FIFO
# while the pull writes into it. A pull that never opened the FIFO would leave GStreamer
# waiting for a writer, hence the time-out.
read -r width height fps < <("$tool" format Welk)
[ "$width $height" = "1024 768" ] || { echo "format printed: $width $height $fps" >&2; exit 1; }
frame=$(( (width * 3 + 3) / 4 * 4 * height ))
live=$work/live.bgr
mkfifo "$live"
gst_live() {  # <pictures folder> [<elements before videoconvert>]
  rm -rf "$1"
  mkdir "$1"
  timeout 120 gst-launch-1.0 -q filesrc location="$live" ! rawvideoparse format=bgr width="$width" height="$height" \
    framerate="$fps/1" ! ${2:-identity} ! videoconvert ! pngenc ! multifilesink location="$1/frame%03d.png"
}
"$tool" pull Welk 5 "$live" >"$work/live.out" 2>"$work/live.err" &
pull=$!
gst_live "$work/live" || { echo "GStreamer did not read the FIFO to its end" >&2; cat "$work/live.err" >&2; exit 1; }
wait $pull || { echo "the pull into the FIFO failed:" >&2; cat "$work/live.err" >&2; exit 1; }
[ "$(ls "$work/live" | wc -l)" -eq 5 ] || { echo "GStreamer got $(ls "$work/live" | wc -l) frames through the FIFO, not 5" >&2; exit 1; }
[ -p "$live" ] || { echo "the FIFO was replaced" >&2; exit 1; }
echo "Welk: streamed 5 frames through a FIFO"

# A reader that takes three frames and goes ends a pull of many, which says so.
"$tool" pull Welk 100000 "$live" >"$work/live.out" 2>"$work/live.err" &
pull=$!
gst_live "$work/live" "identity eos-after=3" || { echo "GStreamer did not read the FIFO" >&2; exit 1; }
status=0
wait $pull || status=$?
[ "$status" -eq 1 ] && grep -q "ended early: the reader of $live closed it; [0-9]* of 100000 frames written" "$work/live.err" ||
  { echo "the pull whose reader went ended with $status:" >&2; cat "$work/live.err" >&2; exit 1; }
[ "$(ls "$work/live" | wc -l)" -ge 2 ] || { echo "the reader got no frames while the pull ran" >&2; exit 1; }
echo "Welk: a pull whose reader went says so: $(grep 'ended early' "$work/live.err")"

# Ctrl-C during a long pull into a file: the frames written so far stay, whole.
long=$work/long.bgr
"$tool" pull Welk 100000 "$long" >"$work/long.out" 2>"$work/long.err" &
pull=$!
for _ in $(seq 600); do
  [ -f "$long" ] && [ "$(stat -c %s "$long")" -ge $(( 2 * frame )) ] && break
  kill -0 $pull 2>/dev/null || break
  sleep 0.2
done
[ -f "$long" ] && [ "$(stat -c %s "$long")" -ge $(( 2 * frame )) ] ||
  { echo "no frames appeared in $long while the pull ran" >&2; cat "$work/long.err" >&2; exit 1; }
kill -INT $pull
status=0
wait $pull || status=$?
size=$(stat -c %s "$long")
[ "$status" -eq 1 ] && grep -q "ended early: interrupted by SIGINT; $(( size / frame )) of 100000 frames written" "$work/long.err" ||
  { echo "the interrupted pull ended with $status:" >&2; cat "$work/long.err" >&2; exit 1; }
[ $(( size % frame )) -eq 0 ] || { echo "the interrupted pull left $size bytes, not whole frames" >&2; exit 1; }
echo "Welk: an interrupted pull kept $(( size / frame )) frames"

"$tool" unregister "$server"
[ -z "$("$tool" list)" ] || { echo "capture devices left after unregistering" >&2; exit 1; }
