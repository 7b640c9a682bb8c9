#!/usr/bin/env bash
# Fails when the C and C++ lines changed since a base commit are not laid out as
# .clang-format says. Only the changed lines are checked (git clang-format), so that a change
# is not held to lines it did not touch; --whole checks the changed files entire.
#   scripts/check_format.sh [--whole] [base]    base defaults to main
# Prints the layout clang-format wants as a diff; `git clang-format <base>` applies it.
set -euo pipefail
whole=0
if [ "${1:-}" = "--whole" ]; then whole=1; shift; fi
base=${1:-main}
cd "$(dirname "$0")/.."
command -v clang-format > /dev/null || { echo "check_format: clang-format is not installed" >&2; exit 2; }
git rev-parse --verify --quiet "$base^{commit}" > /dev/null ||
  { echo "check_format: no commit $base" >&2; exit 2; }

# Files added, copied, modified or renamed since the merge base (deleted ones have nothing
# to check), our own C and C++ sources only.
mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$(git merge-base "$base" HEAD)" -- \
  '*.c' '*.h' '*.cpp' '*.hpp' | grep -v '^build/' || true)
[ ${#files[@]} -gt 0 ] || exit 0

if [ $whole = 1 ]; then
  bad=0
  for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    if ! clang-format --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" -; then
      bad=1
    fi
  done
else
  out=$(git clang-format --style=file --extensions c,h,cpp,hpp --diff \
        "$(git merge-base "$base" HEAD)" -- "${files[@]}" 2>&1 || true)
  case $out in
    "" | *"no modified files to format"* | *"did not modify any files"*) bad=0 ;;
    *) printf '%s\n' "$out"; bad=1 ;;
  esac
fi
if [ $bad = 1 ]; then
  echo "check_format: lines above are not laid out as .clang-format says" \
       "(git clang-format $base applies it)" >&2
  exit 1
fi
