#!/usr/bin/env bash
# Builds the raw writer benchmark, then copies one 1 GiB image onto a file with `dd bs=1M
# conv=fsync` and with the raw writer, alternately, and prints the throughput ratio writer/dd
# (median of the rounds). Usage: bench/raw_writer/run.sh [rounds]   (default 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${VELDRIN_BENCH_BUILD:-$root/build-bench}"
rounds="${1:-5}"

nice cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRIN_BENCH=ON \
  -DVELDRIN_WINDOW=OFF -DVELDRIN_TESTS=OFF >/dev/null
nice cmake --build "$build" --target raw_writer_bench -j4 >/dev/null

work="$(mktemp -d "${TMPDIR:-/var/tmp}/veldrin-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
image="$work/image.img"
target="$work/target.img"
# Incompressible data, so no layer below can take a shortcut.
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$image"

fresh_target() { rm -f "$target"; : >"$target"; sync; }
seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N); echo "$end - $start" | bc -l; }

dd_times=()
writer_times=()
run_dd() {
  fresh_target
  dd_times+=("$(seconds dd if="$image" of="$target" bs=1M conv=fsync status=none)")
  cmp -s "$image" "$target" || { echo "dd copy differs" >&2; exit 1; }
}
run_writer() {
  fresh_target
  # Timed from outside, like dd, so both include their program's start.
  writer_times+=("$(seconds "$build/bin/raw_writer_bench" "$image" "$target")")
  cmp -s "$image" "$target" || { echo "raw writer copy differs" >&2; exit 1; }
}
# The order alternates between rounds, so neither side always runs on a warmer machine.
for ((i = 1; i <= rounds; i++)); do
  if ((i % 2)); then run_dd; run_writer; else run_writer; run_dd; fi
  echo "round $i: dd ${dd_times[-1]} s, raw writer ${writer_times[-1]} s"
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
dd_median=$(median "${dd_times[@]}")
writer_median=$(median "${writer_times[@]}")
ratio=$(echo "$dd_median / $writer_median" | bc -l)
printf 'dd: %.3f s (%.0f MiB/s), raw writer: %.3f s (%.0f MiB/s)\n' \
  "$dd_median" "$(echo "1024 / $dd_median" | bc -l)" "$writer_median" "$(echo "1024 / $writer_median" | bc -l)"
printf 'throughput ratio raw writer / dd: %.3f (aim: at least 0.95)\n' "$ratio"
