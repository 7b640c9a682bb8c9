#!/usr/bin/env bash
# Fails when an #include points up the layer list: a folder may include only the folders
# below it (platform < simulator < drivers < imaging < camera < annotation < imagedb < shell),
# the data sources, the capture filter and the USB back end (loaded at run time) only the
# driver libraries and what lies under them, and nothing includes any of those three,
# and the core of a folder never its own ui/ (each ui/ is a library over the core beside it).
# Inside a layer the sub-folders are ranked too:
#   shell:   core < widgets < dialogs, document < panes < app
#   imaging: decoder < core < processing < fieldgroup < ui
# (dialogs and document are side by side: neither includes the other). Outside drivers/
# only the drivers' public headers (drivers/Darv_*.h, drivers/records/) are reachable;
# tests and benchmarks, which link the drivers' static cores, may reach the rest.
# Every include form counts: "path", <path> (when it names one of our folders) and
# paths through ../, which are resolved against the including file's folder.
#   scripts/check_layers.sh [root]    root defaults to the repository
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

find . \( -name build -o -name .git \) -prune -o -type f \
    \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) -print |
  sort | xargs grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' /dev/null |
  awk '
BEGIN {
  n = split("platform simulator drivers imaging camera annotation imagedb shell", order, " ")
  for (i = 1; i <= n; ++i) rank[order[i]] = i
  # Data of the program (ids, menus, texts): it includes only the platform, and the program
  # and its ui folders use it; never the simulator or the drivers.
  rank["resources"] = rank["imaging"] - 0.5
  side["twain_source"] = side["capture_filter"] = side["usb"] = 1
  # Sub-folders inside a layer; a path in no listed sub-folder is the layer\047s core.
  subrank["shell/core"] = 1; subrank["shell/widgets"] = 2; subrank["shell/dialogs"] = 3
  subrank["shell/document"] = 3; subrank["shell/panes"] = 4; subrank["shell/app"] = 5
  subrank["imaging/decoder"] = 0; subrank["imaging/processing"] = 2; subrank["imaging/fieldgroup"] = 3
  subrank["imaging/ui"] = 4
  core["shell"] = 0; core["imaging"] = 1
  bad = 0
}
function top(path) { sub(/\/.*/, "", path); return path }
function ours(path) { path = top(path); return (path in rank) || (path in side) }
# a/b/../c -> a/c, ./a -> a; a path that climbs out of the root keeps its leading ../
function normal(path,    parts, out, n, m, i) {
  n = split(path, parts, "/"); m = 0
  for (i = 1; i <= n; ++i) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == ".." && m > 0 && out[m] != "..") { --m; continue }
    out[++m] = parts[i]
  }
  path = ""
  for (i = 1; i <= m; ++i) path = path (i > 1 ? "/" : "") out[i]
  return path
}
# The rank of a path inside its layer, or "" where the layer has no ranked sub-folders.
function level(path,    t, s) {
  t = top(path)
  if (!(t in core)) return ""
  s = path; sub(/^[^\/]*\//, "", s)
  if (s ~ /\//) { sub(/\/.*/, "", s); if ((t "/" s) in subrank) return subrank[t "/" s] }
  return core[t]
}
function group(path,    t, s) {
  t = top(path); s = path; sub(/^[^\/]*\//, "", s)
  if (s ~ /\//) { sub(/\/.*/, "", s); if ((t "/" s) in subrank) return t "/" s }
  return t
}
function report(msg) { print file ":" line ": " msg; bad = 1 }
{
  file = $0; sub(/:.*/, "", file)
  rest = substr($0, length(file) + 2)
  line = rest; sub(/:.*/, "", line)
  text = substr(rest, length(line) + 2)
  sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*/, "", text)
  angle = substr(text, 1, 1) == "<"
  target = substr(text, 2); sub(angle ? ">.*" : "\".*", "", target)
  src = file; sub(/^\.\//, "", src)
  dir = src; if (dir ~ /\//) sub(/\/[^\/]*$/, "", dir); else dir = ""
  # What the include names, from the root: our folders by their path from the root;
  # <...> of anything else is a system header; "..." of anything else lies beside the file.
  if (target ~ /^\.\.?\//) resolved = normal(dir "/" target)
  else if (ours(target) && target ~ /\//) resolved = normal(target)
  else if (angle) next
  else resolved = normal(dir "/" target)
  if (resolved ~ /^\.\.\//) { report("includes a path outside the tree: " target); next }
  from = top(src); to = top(resolved)
  if (!ours(resolved)) next                     # not one of our folders
  if (!ours(src)) next                          # scripts and the like
  shown = target (target == resolved ? "" : " (" resolved ")")
  testing = src ~ /(^|\/)(tests|bench|fuzz)\//
  if (angle) report("includes our header " shown " as a system header: use \"\"")
  if (from == to) {
    if (src !~ /(^|\/)ui\// && resolved ~ /(^|\/)ui\//)
      report("the core of " from " includes its ui folder: " shown)
    a = level(src); b = level(resolved)
    if (a != "" && b > a)
      report(group(src) " includes " shown ", which lies above it in " from)
    else if (a != "" && a == b && group(src) != group(resolved))
      report(group(src) " includes " shown ": " group(resolved) " stands beside it, not under it")
    next
  }
  # Outside the drivers the libraries are reached through their public headers.
  if (to == "drivers" && !testing && resolved ~ /^drivers\/[^\/]+\// && resolved !~ /^drivers\/records\//)
    report(from " includes " shown ", a header internal to the driver libraries")
  if (to == "simulator" && testing) next        # tests drive the simulated cameras
  # The program is a TWAIN application: it reads the TWAIN definitions of the data sources.
  if (from == "shell" && resolved == "twain_source/twain_defs.h") next
  if (to in side) { report(from " includes " shown ", which only its own folder uses"); next }
  if (from in side) {
    if (to == "platform" || to == "drivers") next
    report(from " may use the driver libraries and what lies under them, not " shown)
    next
  }
  if (rank[to] > rank[from]) report(from " includes " shown ", a layer above it")
}
END { exit bad }
' || { echo "check_layers: includes that point up the layer list (above)" >&2; exit 1; }
