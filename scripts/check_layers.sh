#!/usr/bin/env bash
# Fails when an #include points up the layer list: a folder may include only the folders
# below it (platform < simulator < drivers < imaging < camera < annotation < imagedb < shell),
# the data sources and the capture filter only the driver libraries and what lies under them,
# and the core of a folder never its own ui/ (each ui/ is a library over the core beside it).
#   scripts/check_layers.sh [root]    root defaults to the repository
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

find . \( -name build -o -name .git \) -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print |
  sort | xargs grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' /dev/null |
  awk '
BEGIN {
  n = split("platform simulator drivers imaging camera annotation imagedb shell", order, " ")
  for (i = 1; i <= n; ++i) rank[order[i]] = i
  # Data of the program (ids, menus, texts): it includes only the platform, and the program
  # and its ui folders use it; never the simulator or the drivers.
  rank["resources"] = rank["imaging"] - 0.5
  side["twain_source"] = side["capture_filter"] = 1
  bad = 0
}
function top(path) { sub(/^\.\//, "", path); sub(/\/.*/, "", path); return path }
function report(msg) { print file ":" line ": " msg; bad = 1 }
{
  file = $0; sub(/:.*/, "", file)
  rest = substr($0, length(file) + 2)
  line = rest; sub(/:.*/, "", line)
  target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
  if (target !~ /\//) next                      # beside the including file
  from = top(file); to = top(target)
  if (!(to in rank) && !(to in side)) next      # not one of our folders
  if (!(from in rank) && !(from in side)) next  # scripts and the like
  src = file; sub(/^\.\//, "", src)
  if (from == to) {
    if (src !~ /(^|\/)ui\// && target ~ /(^|\/)ui\//)
      report("the core of " from " includes its ui folder: " target)
    if (src ~ /^shell\/core\// && target !~ /^shell\/core\//)
      report("shell/core includes the shell above it: " target)
    next
  }
  if (to == "simulator" && src ~ /(^|\/)tests\//) next  # tests drive the simulated cameras
  # The program is a TWAIN application: it reads the TWAIN definitions of the data sources.
  if (from == "shell" && target == "twain_source/twain_defs.h") next
  if (to in side) { report(from " includes " target ", which only its own folder uses"); next }
  if (from in side) {
    if (to == "platform" || to == "drivers" || to == "imaging" || to == "resources") next
    report(from " may use the driver libraries and what lies under them, not " target)
    next
  }
  if (rank[to] > rank[from]) report(from " includes " target ", a layer above it")
}
END { exit bad }
' || { echo "check_layers: includes that point up the layer list (above)" >&2; exit 1; }
