#!/usr/bin/env bash
# Each family's data source exports DS_Entry alone, needs exactly one driver library (its
# own family's), none of the program's libraries, and finds that driver through a RUNPATH
# relative to its own folder (with room behind it, trailing slashes, for the install's
# absolute one).
#   elf_check.sh <Family.ds>...
set -euo pipefail
status=0
fail() { echo "$1: $2" >&2; status=1; }
for ds in "$@"; do
  name=$(basename "$ds" .ds)
  exports=$(nm -D --defined-only "$ds" | awk '{print $3}' | sort -u | tr '\n' ' ')
  [ "$exports" = "DS_Entry " ] || fail "$ds" "exports '$exports', not DS_Entry alone"
  needed=$(readelf -d "$ds" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  drivers=$(grep -c '^libDarv_' <<<"$needed" || true)
  [ "$drivers" = 1 ] || fail "$ds" "needs $drivers driver libraries"
  grep -qx "libDarv_$name.so" <<<"$needed" || fail "$ds" "does not need libDarv_$name.so"
  if grep -q '^libtesk' <<<"$needed"; then fail "$ds" "needs a library of the program"; fi
  runpath=$(readelf -d "$ds" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ "$(sed 's|/*$||' <<<"$runpath")" = '$ORIGIN/../drivers' ] || fail "$ds" "RUNPATH is '$runpath'"
  if readelf -d "$ds" | grep -q '(RPATH)'; then fail "$ds" "carries an RPATH"; fi
  resolved=$(ldd "$ds" | sed -n "s/.*libDarv_$name.so => \([^ ]*\).*/\1/p")
  [ -n "$resolved" ] && [ "$(dirname "$(realpath "$resolved")")" = "$(realpath "$(dirname "$ds")/../drivers")" ] ||
    fail "$ds" "libDarv_$name.so resolves to '$resolved'"
done
[ "$status" = 0 ] && echo "each data source exports DS_Entry alone and needs only its own driver"
exit "$status"
