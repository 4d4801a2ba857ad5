#!/usr/bin/env bash
# Sets the machine up, then builds and runs every test: the native tests (the window's under a
# virtual display), the page's tests, and the native tests again under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

scripts/setup.sh

step() { printf '\n== %s\n' "$*"; }

configure_and_build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DVELDRIN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

step "native build and tests"
configure_and_build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRIN_WINDOW=ON
ctest --test-dir build/test --output-on-failure -j "$jobs"

step "page tests"
(cd web && npm test && npm run test:look)

step "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DVELDRIN_WINDOW=OFF \
  -DVELDRIN_SANITIZE=address,undefined
# The slow tests (several GiB through the windows mode's tools) ran once above; they add nothing
# under the sanitizers.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE slow

step "native tests under ThreadSanitizer (the job threads and everything around them)"
configure_and_build build/tsan -DCMAKE_BUILD_TYPE=Debug -DVELDRIN_WINDOW=OFF \
  -DVELDRIN_SANITIZE=thread
# Newer kernels randomise mappings more than this ThreadSanitizer runtime expects.
setarch "$(uname -m)" -R env TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -LE slow

step "fuzzing: each libFuzzer harness for 30 s from its seed corpus (clang, ASan and UBSan)"
scripts/fuzz.sh 30
