#!/usr/bin/env bash
# Builds the job benchmark, makes a UDF ISO of about 1 GiB (a few large random files laid out like
# Windows media), then writes it onto a file standing in for a disk in the raw mode and in the
# windows mode, alternately, and prints the wall-time ratio windows/raw (median of the rounds).
# Usage: bench/windows_mode/run.sh [rounds]   (default 3). Needs scripts/setup.sh's tools.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${VELDRIN_BENCH_BUILD:-$root/build-bench}"
rounds="${1:-3}"

nice cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRIN_BENCH=ON \
  -DVELDRIN_WINDOW=OFF -DVELDRIN_TESTS=OFF >/dev/null
nice cmake --build "$build" --target windows_mode_bench veldrin-disk-query -j4 >/dev/null

work="$(mktemp -d "${TMPDIR:-/var/tmp}/veldrin-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
media="$work/media"
iso="$work/win.iso"
target="$work/target.img"
target_size=$((2 << 30)) # the windows mode leaves 512 MiB free beyond the content
mkdir -p "$media/efi/boot" "$media/sources" "$media/support"
# Incompressible data, so no layer below can take a shortcut.
head -c $((1 << 20)) /dev/urandom >"$media/efi/boot/bootx64.efi"
head -c $((300 << 20)) /dev/urandom >"$media/sources/boot.wim"
head -c $((600 << 20)) /dev/urandom >"$media/sources/install.wim"
head -c $((100 << 20)) /dev/urandom >"$media/support/tools.bin"
head -c $((23 << 20)) /dev/urandom >"$media/setup.bin"
genisoimage -quiet -udf -iso-level 3 -J -R -V WINMEDIA -o "$iso" "$media" 2>/dev/null
rm -rf "$media"
printf 'image: %s (%d MiB)\n' "$iso" $(($(stat -c %s "$iso") >> 20))

# The disk query lists the target file as the one USB disk.
mkdir "$work/bin"
printf '#!/bin/sh\nprintf %%s %q\n' \
  "{\"DeviceID\":\"$target\",\"Model\":\"Bench Disk\",\"Size\":$target_size}" \
  >"$work/bin/veldrin-disk-query"
chmod +x "$work/bin/veldrin-disk-query"
export PATH="$work/bin:$PATH"

fresh_target() { rm -f "$target"; truncate -s "$target_size" "$target"; sync; }
raw_times=()
windows_times=()
run_mode() {
  fresh_target
  local seconds
  seconds=$("$build/bin/windows_mode_bench" "$1" "$iso" "$target" "Bench Disk")
  if [[ $1 == raw ]]; then raw_times+=("$seconds"); else windows_times+=("$seconds"); fi
}
# The order alternates between rounds, so neither side always runs on a warmer machine.
for ((i = 1; i <= rounds; i++)); do
  if ((i % 2)); then run_mode raw; run_mode windows; else run_mode windows; run_mode raw; fi
  echo "round $i: raw ${raw_times[-1]} s, windows ${windows_times[-1]} s"
done

# Other work on the machine skews both sides; the load says how much.
printf 'load average (1, 5, 15 min): %s\n' "$(cut -d ' ' -f 1-3 /proc/loadavg)"
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
raw_median=$(median "${raw_times[@]}")
windows_median=$(median "${windows_times[@]}")
printf 'raw: %.3f s, windows: %.3f s\n' "$raw_median" "$windows_median"
printf 'wall-time ratio windows / raw: %.3f (aim: at most 1.25)\n' \
  "$(echo "$windows_median / $raw_median" | bc -l)"
