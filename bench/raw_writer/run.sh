#!/usr/bin/env bash
# Builds the raw writer benchmark, then copies one 1 GiB image onto a target with `dd bs=1M
# conv=fsync` and with the raw writer, alternately, and prints two figures (medians of the rounds):
# the throughput ratio writer/dd, and the data not yet on the drive at the moment the writer's
# progress first read 1.0.
# The target is a loop device over a file (direct I/O below it, so its written sectors are what
# reached the backing disk) when this runs as root and a loop device can be set up; else, or with
# VELDRIN_BENCH_TARGET=file, a plain file, whose figure is the growth of the system's Dirty +
# Writeback memory.
# Usage: bench/raw_writer/run.sh [rounds]   (default 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${VELDRIN_BENCH_BUILD:-$root/build-bench}"
rounds="${1:-5}"
size=$((1024 * 1024 * 1024))

nice cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRIN_BENCH=ON \
  -DVELDRIN_WINDOW=OFF -DVELDRIN_TESTS=OFF >/dev/null
nice cmake --build "$build" --target raw_writer_bench -j4 >/dev/null

work="$(mktemp -d "${TMPDIR:-/var/tmp}/veldrin-bench-XXXXXX")"
loop=""
cleanup() {
  if [[ -n "$loop" ]]; then losetup -d "$loop"; fi
  rm -rf "$work"
}
trap cleanup EXIT
image="$work/image.img"
# Incompressible data, so no layer below can take a shortcut.
head -c "$size" /dev/urandom >"$image"

backing="$work/backing.img"
if [[ ${VELDRIN_BENCH_TARGET:-} != file && $(id -u) == 0 ]] && truncate -s "$size" "$backing" &&
  loop=$(losetup --find --show --direct-io=on "$backing" 2>/dev/null); then
  target="$loop"
  echo "target: $loop, a loop device over a file; figure from its written sectors"
  fresh_target() { sync; }
  same_as_image() { cmp -s -n "$size" "$image" "$target"; }
else
  loop=""
  target="$work/target.img"
  echo "target: a plain file; figure from Dirty + Writeback in /proc/meminfo"
  fresh_target() { rm -f "$target"; : >"$target"; sync; }
  same_as_image() { cmp -s "$image" "$target"; }
fi

now() { date +%s.%N; }
dd_times=()
writer_times=()
writer_unwritten=()
run_dd() {
  fresh_target
  local start end
  start=$(now)
  dd if="$image" of="$target" bs=1M conv=fsync status=none
  end=$(now)
  dd_times+=("$(echo "$end - $start" | bc -l)")
  same_as_image || { echo "dd copy differs" >&2; exit 1; }
}
run_writer() {
  fresh_target
  # Timed from outside, like dd, so both include their program's start.
  local start end figures
  start=$(now)
  figures=$("$build/bin/raw_writer_bench" "$image" "$target")
  end=$(now)
  writer_times+=("$(echo "$end - $start" | bc -l)")
  writer_unwritten+=("${figures#* }")
  same_as_image || { echo "raw writer copy differs" >&2; exit 1; }
}
# The order alternates between rounds, so neither side always runs on a warmer machine.
for ((i = 1; i <= rounds; i++)); do
  if ((i % 2)); then run_dd; run_writer; else run_writer; run_dd; fi
  printf 'round %d: dd %.3f s, raw writer %.3f s, not on the drive at 1.0: %.1f MiB\n' "$i" \
    "${dd_times[-1]}" "${writer_times[-1]}" "$(echo "${writer_unwritten[-1]} / 1048576" | bc -l)"
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
dd_median=$(median "${dd_times[@]}")
writer_median=$(median "${writer_times[@]}")
unwritten_median=$(median "${writer_unwritten[@]}")
ratio=$(echo "$dd_median / $writer_median" | bc -l)
printf 'dd: %.3f s (%.0f MiB/s), raw writer: %.3f s (%.0f MiB/s)\n' \
  "$dd_median" "$(echo "1024 / $dd_median" | bc -l)" "$writer_median" "$(echo "1024 / $writer_median" | bc -l)"
printf 'throughput ratio raw writer / dd: %.3f (aim: at least 0.95)\n' "$ratio"
printf 'not yet on the drive when progress first read 1.0: %.1f MiB (aim: at most 64 MiB)\n' \
  "$(echo "$unwritten_median / 1048576" | bc -l)"
