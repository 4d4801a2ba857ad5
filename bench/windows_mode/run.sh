#!/usr/bin/env bash
# Times whole jobs onto a file standing in for a disk and prints two wall-time ratios, each the
# median of rounds whose order alternates, so that neither side always runs on a warmer machine:
# - windows / raw: a UDF ISO of about 1 GiB (a few large random files laid out like Windows media)
#   in the windows mode against the raw mode (aim: at most 1.25);
# - many small files / one file: the windows mode on an ISO of 1000 files of 1-64 KiB in 40
#   folders beside a 1 GiB install.wim, against the same bytes held in one file (aim: at most 1.2).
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
target="$work/target.img"
target_size=$((2 << 30)) # the windows mode leaves 512 MiB free beyond the content

make_iso() {
  genisoimage -quiet -udf -iso-level 3 -J -R -V WINMEDIA -o "$2" "$1" 2>/dev/null
  rm -rf "$1"
  printf 'image: %s (%d MiB)\n' "$2" $(($(stat -c %s "$2") >> 20))
}

# Incompressible data, so no layer below can take a shortcut.
large="$work/large"
mkdir -p "$large/efi/boot" "$large/sources" "$large/support"
head -c $((1 << 20)) /dev/urandom >"$large/efi/boot/bootx64.efi"
head -c $((300 << 20)) /dev/urandom >"$large/sources/boot.wim"
head -c $((600 << 20)) /dev/urandom >"$large/sources/install.wim"
head -c $((100 << 20)) /dev/urandom >"$large/support/tools.bin"
head -c $((23 << 20)) /dev/urandom >"$large/setup.bin"
make_iso "$large" "$work/large.iso"

small="$work/small"
joined="$work/joined"
mkdir -p "$small/efi/boot" "$small/sources" "$joined/efi/boot" "$joined/sources"
head -c $((1 << 30)) /dev/urandom >"$small/sources/install.wim"
head -c $((64 << 10)) /dev/urandom >"$small/sources/boot.wim"
head -c $((64 << 10)) /dev/urandom >"$small/efi/boot/bootx64.efi"
for ((i = 0; i < 1000; i++)); do
  folder="$small/sources/lang$((i % 40))"
  mkdir -p "$folder"
  head -c $((1024 + (RANDOM << 15 | RANDOM) % (63 << 10))) /dev/urandom >"$folder/file$i.dll"
done
cp -l "$small/sources/install.wim" "$small/sources/boot.wim" "$joined/sources/"
cp -l "$small/efi/boot/bootx64.efi" "$joined/efi/boot/"
cat "$small"/sources/lang*/*.dll >"$joined/sources/files.bin"
make_iso "$small" "$work/small.iso"
make_iso "$joined" "$work/joined.iso"

# The disk query lists the target file as the one USB disk.
mkdir "$work/bin"
printf '#!/bin/sh\nprintf %%s %q\n' \
  "{\"DeviceID\":\"$target\",\"Model\":\"Bench Disk\",\"Size\":$target_size}" \
  >"$work/bin/veldrin-disk-query"
chmod +x "$work/bin/veldrin-disk-query"
export PATH="$work/bin:$PATH"

job() { # MODE ISO: the job's seconds
  rm -f "$target"
  truncate -s "$target_size" "$target"
  sync
  "$build/bin/windows_mode_bench" "$1" "$2" "$target" "Bench Disk"
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# compare NAME AIM MODE-A ISO-A MODE-B ISO-B: the median of A's times over B's.
compare() {
  local name=$1 aim=$2 a_times=() b_times=() i
  for ((i = 1; i <= rounds; i++)); do
    if ((i % 2)); then
      b_times+=("$(job "$5" "$6")")
      a_times+=("$(job "$3" "$4")")
    else
      a_times+=("$(job "$3" "$4")")
      b_times+=("$(job "$5" "$6")")
    fi
    echo "$name, round $i: ${a_times[-1]} s against ${b_times[-1]} s"
  done
  local a b
  a=$(median "${a_times[@]}")
  b=$(median "${b_times[@]}")
  printf '%s: %.3f s against %.3f s, ratio %.3f (aim: at most %s)\n' "$name" "$a" "$b" \
    "$(echo "$a / $b" | bc -l)" "$aim"
}

compare "windows / raw" 1.25 windows "$work/large.iso" raw "$work/large.iso"
compare "many small files / one file" 1.2 windows "$work/small.iso" windows "$work/joined.iso"

# Other work on the machine skews both sides; the load says how much.
printf 'load average (1, 5, 15 min): %s\n' "$(cut -d ' ' -f 1-3 /proc/loadavg)"
