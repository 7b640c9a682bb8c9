#!/usr/bin/env bash
# Installs what is missing, checks includes and formatting, builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test; meanwhile builds every
# production target, benchmark and test optimised (-O3), the tree users build, and runs every
# test there too (the sanitizers change what memory limits and
# timing do), builds the Debian package from it (checked by lintian), runs the concurrency
# tests under ThreadSanitizer, and builds the fuzz targets with clang, which run over their
# seed corpora. The sanitizer tree is built with clang, whose thread-safety analysis checks
# every production file's locking.
# Each stage's wall and processor time is printed, and again as a table at the end.
#   TESK_TSAN=0    skips the ThreadSanitizer build of the concurrency tests
#   TESK_NO_FUZZ=1 skips the fuzz build
#   TESK_RELEASE=0 skips the optimised build and its tests
#   TESK_JOBS=N    parallel jobs (default: the CPUs this process may run on)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

start=$SECONDS
times=()
cpu_raw=$(mktemp)
trap 'rm -f "$cpu_raw"' EXIT
# timed FILE COMMAND...: runs a command and writes the processor time it and everything it
# waited for took (user + system, whole seconds) to FILE; "-" where /usr/bin/time is missing.
timed() {
  local out=$1 status=0
  shift
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -o "$out.raw" -f '%U %S' "$@" || status=$?
    tail -n 1 "$out.raw" | awk '{ printf "%d\n", $1 + $2 }' > "$out"
    rm -f "$out.raw"
  else
    "$@" || status=$?
    echo - > "$out"
  fi
  return $status
}
# row NAME WALL CPU: a line of the stage table.
row() { printf '%-36s %6s s %7s s' "$1" "$2" "$3"; }
# stage NAME COMMAND...: runs a step and records its wall and processor time.
stage() {
  local name=$1 t0=$SECONDS status=0
  shift
  echo "== $name"
  timed "$cpu_raw" "$@" || status=$?
  times+=("$(row "$name" $((SECONDS - t0)) "$(cat "$cpu_raw")")")
  echo "== $name: $((SECONDS - t0)) s, processor $(cat "$cpu_raw") s (at $((SECONDS - start)) s)"
  return $status
}
print_times() {
  echo "== stage times ($jobs jobs; processor = user + system of every process of the stage)"
  printf '   %-36s %8s %9s\n' stage wall processor
  printf '   %s\n' "${times[@]}"
  printf '   %-36s %6d s\n' total $((SECONDS - start))
}

jobs=${TESK_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
# A clone in any folder reuses what builds of the same sources left in the compiler cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}

stage setup bash scripts/setup.sh
# Includes follow the layer list, and changed files the format, before anything is built.
stage "layer check" bash scripts/check_layers.sh
# The lines changed since TESK_FORMAT_BASE (default: the last commit's) follow .clang-format.
stage "format check" bash scripts/check_format.sh "${TESK_FORMAT_BASE:-HEAD~1}"

# The compilers and linkers take their heap in huge pages where the kernel gives them on
# request (Debian's default): clang then spends about a sixth less time on page faults and
# page-table walks. Only the builds run so: the tests keep the default heap.
build() {  # build <tree> <cmake --build options...>
  local tree=$1
  shift
  GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1 cmake --build "build/$tree" "$@"
}
configure() {  # configure <tree> <cmake options...>: once per tree
  local tree=$1
  shift
  cmake -S . -B "build/$tree" -G Ninja "$@" > "build/$tree.configure.log" 2>&1 ||
    { cat "build/$tree.configure.log"; return 1; }
}
mkdir -p build

# clang builds this tree: it compiles it faster than GCC, and checks the annotated locking
# of every production file while it does (GCC's warnings are seen in the optimised tree).
# The sanitized trees keep line tables only: enough for every report's stack, and much
# less for the compiler and linker to write.
stage "asan: configure and build" bash -c '
  set -e
  '"$(declare -f configure build)"'
  CC=clang CXX=clang++ configure asan -DCMAKE_BUILD_TYPE=Debug -DTESK_SANITIZE=address,undefined -DTESK_BENCH=OFF \
    -DTESK_UNITY_TESTS=ON \
    -DTESK_TEST_SHARDS=ON \
    -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
  build asan -j '"$jobs"

# test_suite <tree> <log>: runs the tree's tests, output to <log>, their wall time to <log>.time.
test_suite() {
  local t0=$SECONDS status=0
  timed "$2.cpu" ctest --test-dir "build/$1" --output-on-failure -j "$jobs" --timeout 900 > "$2" 2>&1 ||
    status=$?
  echo $((SECONDS - t0)) > "$2.time"
  echo "== $1: test suite ended: $((SECONDS - t0)) s, processor $(cat "$2.cpu") s (at $((SECONDS - start)) s)"
  return $status
}
# The main suite runs while the other trees build beside it: its tests wait on simulated
# frame periods and leave cores idle that the compilers take. The builds run at the suites'
# priority: at a lower one, any other work on the same cores starved them (a release build
# of about 350 processor seconds took 1,871 s of a cold run on two busy cores). Its output
# is printed last, so that its summary closes the log.
suite_log=build/asan-suite.log
test_suite asan "$suite_log" &
suite_pid=$!
echo "== asan: test suite started in the background at $((SECONDS - start)) s (log: $suite_log)"

others=0
release_log=build/rel-suite.log
release_pid=
if [ "${TESK_RELEASE:-1}" = 1 ]; then
  # The README's optimised tree, as it configures it (its defaults named, so that a tree
  # configured otherwise before is set back): every production target, benchmark and test
  # compiles optimised with GCC, which sees warnings that the debug build does not
  # (the README's install tree and scripts/run.sh build a part of it, with the same flags).
  # Its tests run in the background like the sanitizer suite's, beside the stages below:
  # the decoder helper's address-space limit, for one, holds only outside the sanitizers.
  if stage "release: configure and build" bash -c '
    set -e
    '"$(declare -f configure build)"'
    configure rel -DCMAKE_BUILD_TYPE=Release -DTESK_BENCH=ON -DTESK_TESTS=ON
    build rel -j '"$jobs"; then
    test_suite rel "$release_log" &
    release_pid=$!
    echo "== release: test suite started in the background at $((SECONDS - start)) s (log: $release_log)"
  else
    others=1
  fi
  # The Debian package from that tree, checked by lintian, unpacked into a scratch root and
  # started once; installed for real into the public TWAIN manager's view where its sources
  # are named (TESK_TWAIN_DSM_SOURCE).
  stage "package: build, unpack, start" bash scripts/package_check.sh build/rel || others=1
fi

if [ "${TESK_TSAN:-1}" = 1 ]; then
  stage "tsan: build concurrency tests" bash -c '
    set -e
    '"$(declare -f configure build)"'
    configure tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESK_SANITIZE=thread -DTESK_BENCH=OFF -DTESK_TEST_SHARDS=ON \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    build tsan -j '"$jobs"' --target tesk_concurrency_tests' || others=1
  stage "tsan: run concurrency tests" env TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp ${TSAN_OPTIONS:-}" \
    ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L concurrency || others=1
fi

if [ "${TESK_NO_FUZZ:-0}" != 1 ]; then
  # The fuzz targets and only what they link, instrumented for libFuzzer.
  stage "fuzz: configure and build" bash -c '
    set -e
    '"$(declare -f configure build)"'
    CC=clang CXX=clang++ configure fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESK_FUZZ=ON -DTESK_BENCH=OFF \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG"
    build fuzz -j '"$jobs"' --target tesk_fuzz_targets' || others=1
  stage "fuzz: targets over their corpora" \
    ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz || others=1
fi

release=0
if [ -n "$release_pid" ]; then
  echo "== waiting for the release test suite"
  wait "$release_pid" || release=$?
  times+=("$(row "release: test suite (in parallel)" "$(cat "$release_log.time")" "$(cat "$release_log.cpu")")")
  cat "$release_log"
fi
echo "== waiting for the asan test suite"
suite=0
wait "$suite_pid" || suite=$?
times+=("$(row "asan: test suite (in parallel)" "$(cat "$suite_log.time")" "$(cat "$suite_log.cpu")")")
cat "$suite_log"
# The budget closes the log, where a reader of its tail sees it.
print_times
[ "$others" = 0 ] || echo "== a build or test stage above failed"
[ "$release" = 0 ] || echo "== the release test suite failed (its summary is above the asan suite's log)"
[ "$suite" = 0 ] || echo "== the asan test suite failed (its summary is above the stage times)"
[ "$suite" = 0 ] && [ "$release" = 0 ] && [ "$others" = 0 ]
