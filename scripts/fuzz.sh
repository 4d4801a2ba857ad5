#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with Debian's clang (ASan and UBSan) and runs all
# of them at once, each for SECONDS (default 600), starting from its committed seed corpus. New
# inputs go to build/fuzz/corpus, so the committed seeds stay as they are. Fails when any harness
# finds a crash; the crashing input is kept in build/fuzz/artifacts.
#
#   scripts/fuzz.sh [--coverage] [SECONDS]
#
# --coverage then replays each harness's whole corpus in a build with clang's source coverage
# and prints the line coverage of the files that harness aims at (build/fuzz-cov).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

coverage=false
if [ "${1:-}" = "--coverage" ]; then
  coverage=true
  shift
fi
seconds=${1:-600}

targets=(json_reader disk_list dispatch float_text volume_files)
# What each harness is aimed at, for the coverage report.
declare -A aimed_at=(
  [json_reader]="src/platform/json_reader.cpp"
  [disk_list]="src/backend/disk_list_parser.cpp src/backend/device.cpp src/platform/text.cpp"
  [dispatch]="src/main/dispatch.cpp src/main/arguments.cpp src/main/selected_device.cpp"
  [float_text]="src/main/float_text.cpp"
  [volume_files]="src/volume_files/cluster_chains.cpp src/volume_files/cluster_set.cpp
    src/volume_files/fat32_geometry.cpp src/volume_files/file_head.cpp
    src/volume_files/long_name.cpp src/volume_files/short_name.cpp src/volume_files/utf8.cpp
    src/volume_files/volume_bytes.cpp src/volume_files/volume_image.cpp
    src/volume_files/volume_listing.cpp"
)

fuzz_build() {
  local dir=$1
  shift
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DVELDRIN_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRIN_WINDOW=OFF -DVELDRIN_FUZZ=ON "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target veldrin_fuzzers
}

fuzz_build build/fuzz
bin=build/fuzz/tests/bin
mkdir -p build/fuzz/artifacts
# The dispatch harness runs with a PATH of its own; the sanitizers still find their symbolizer.
if symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14); then
  export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
fi
export UBSAN_OPTIONS=print_stacktrace=1

pids=()
for t in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$t"
  dict=()
  [ -f "tests/fuzz/$t.dict" ] && dict=(-dict="tests/fuzz/$t.dict")
  "$bin/fuzz_$t" "${dict[@]}" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$t-" "build/fuzz/corpus/$t" "tests/fuzz/corpus/$t" \
    >"build/fuzz/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/$t.log")
    printf '%-12s %12s executions, no crash\n' "$t" "$runs"
  else
    failed=1
    printf '%-12s FAILED; the end of build/fuzz/%s.log:\n' "$t" "$t"
    tail -n 40 "build/fuzz/$t.log"
  fi
done
((failed == 0)) || exit 1

if $coverage; then
  flags="-fprofile-instr-generate -fcoverage-mapping"
  fuzz_build build/fuzz-cov -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate
  for t in "${targets[@]}"; do
    profile=build/fuzz-cov/$t
    rm -f "$profile".profraw
    LLVM_PROFILE_FILE="$profile.profraw" "build/fuzz-cov/tests/bin/fuzz_$t" -runs=0 \
      "build/fuzz/corpus/$t" "tests/fuzz/corpus/$t" >"$profile.log" 2>&1
    llvm-profdata merge -sparse "$profile.profraw" -o "$profile.profdata"
    echo "== line coverage of $t's corpus"
    # shellcheck disable=SC2086 # a list of files
    llvm-cov report "build/fuzz-cov/tests/bin/fuzz_$t" -instr-profile="$profile.profdata" \
      ${aimed_at[$t]}
  done
fi
