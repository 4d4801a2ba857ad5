#!/usr/bin/env bash
# Times whole jobs and prints wall-time ratios, each the median of rounds whose order alternates,
# so that neither side always runs on a warmer machine.
#
# bench/windows_mode/run.sh [rounds]   (default 3), onto a file standing in for a disk:
# - windows / raw: a UDF ISO of about 1 GiB (a few large random files laid out like Windows media)
#   in the windows mode against the raw mode (aim: at most 1.25);
# - many small files / one file: the windows mode on an ISO of 1000 files of 1-64 KiB in 40
#   folders beside a 1 GiB install.wim, against the same bytes held in one file (aim: at most 1.2).
#
# bench/windows_mode/run.sh throttled [rounds]   (default 3; about 45 minutes, root only), onto a
# 16 GiB loop device whose writes a cgroup v1 blkio throttle holds to the pace of a USB stick:
# - windows / raw at 40 MiB/s (aim: at most 1.10) and at 150 MiB/s (aim: at most 1.25), on an ISO
#   laid out like current Windows media: a 4.7 GiB install.wim that is a real WIM of
#   incompressible data (so it is split), a 600 MiB boot.wim and about 300 MiB of other files;
# - the same ISO with install.wim made solid (so it is exported before the split), in the windows
#   mode at 150 MiB/s, against the raw mode of the first ISO.
# Every throttled job is sampled every 100 ms: the peak of what waits for the drive (Dirty plus
# Writeback of /proc/meminfo over its value before the job, which counts the windows mode's
# temporary files too, and the device's own pages), and how long the drive sat below half its
# throttle once the job had begun writing. VELDRIN_BENCH_TRACES=DIR keeps the samples there;
# VELDRIN_BENCH_THROTTLES="150" runs one throttle only, VELDRIN_BENCH_SOLID=0 leaves the solid case
# out.
#
# Needs scripts/setup.sh's tools. Builds into VELDRIN_BENCH_BUILD (default build-bench).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${VELDRIN_BENCH_BUILD:-$root/build-bench}"
bench_case=files
if [[ ${1-} == throttled ]]; then
  bench_case=throttled
  shift
fi
rounds="${1:-3}"
traces="${VELDRIN_BENCH_TRACES-}"
throttles="${VELDRIN_BENCH_THROTTLES:-40 150}"
solid_case="${VELDRIN_BENCH_SOLID:-1}"

nice cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRIN_BENCH=ON \
  -DVELDRIN_WINDOW=OFF -DVELDRIN_TESTS=OFF >/dev/null
nice cmake --build "$build" --target windows_mode_bench pending_sampler veldrin-disk-query \
  veldrin-write-back veldrin-volume-files veldrin-volume-head veldrin-follow-part -j4 >/dev/null

work="$(mktemp -d "${TMPDIR:-/var/tmp}/veldrin-bench-XXXXXX")"
loop=
cgroup=
sampler_pid=
cleanup() {
  if [[ -n $sampler_pid ]]; then
    kill "$sampler_pid" 2>/dev/null || true
    wait "$sampler_pid" 2>/dev/null || true
  fi
  if [[ -n $cgroup && -d $cgroup ]]; then
    # What a job interrupted leaves in the cgroup ends by itself once the bench program has ended
    # (the script's watcher sees its pipe close); whatever is still there after a while is killed.
    local pid i
    for ((i = 0; i < 100; i++)); do
      [[ -n $(<"$cgroup/cgroup.procs") ]] || break
      if ((i == 50)); then
        while read -r pid; do kill -KILL "$pid" 2>/dev/null || true; done <"$cgroup/cgroup.procs"
      fi
      sleep 0.1
    done
    rmdir "$cgroup" || echo "could not remove $cgroup" >&2
  fi
  if [[ -n $loop ]]; then losetup -d "$loop" || echo "could not detach $loop" >&2; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

iso_of() { # DIR ISO
  genisoimage -quiet -udf -iso-level 3 -allow-limited-size -J -R -V WINMEDIA -o "$2" "$1" \
    2>/dev/null
  printf 'image: %s (%d MiB)\n' "$2" $(($(stat -c %s "$2") >> 20))
}
make_iso() {
  iso_of "$@"
  rm -rf "$1"
}

# The disk query lists PATH, of SIZE bytes, as the one USB disk.
list_as_disk() {
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nprintf %%s %q\n' \
    "{\"DeviceID\":\"$1\",\"Model\":\"Bench Disk\",\"Size\":$2}" >"$work/bin/veldrin-disk-query"
  chmod +x "$work/bin/veldrin-disk-query"
}
# The fake query first; the job finds our other helper programs in the build.
export PATH="$work/bin:$build/bin:$PATH"

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { echo "$1 / $2" | bc -l; }
mib() { printf '%.1f' "$(echo "$1 / 1048576" | bc -l)"; }

# compare NAME AIM MODE-A ISO-A MODE-B ISO-B: the median of A's times over B's, with `job` (which
# leaves its seconds in job_seconds); the medians are left in a_median and b_median.
job_seconds=
a_median=
b_median=
compare() {
  local name=$1 aim=$2 a_times=() b_times=() i
  for ((i = 1; i <= rounds; i++)); do
    if ((i % 2)); then
      job "$5" "$6"
      b_times+=("$job_seconds")
      job "$3" "$4"
      a_times+=("$job_seconds")
    else
      job "$3" "$4"
      a_times+=("$job_seconds")
      job "$5" "$6"
      b_times+=("$job_seconds")
    fi
    echo "$name, round $i: ${a_times[-1]} s against ${b_times[-1]} s"
  done
  a_median=$(median "${a_times[@]}")
  b_median=$(median "${b_times[@]}")
  printf '%s: %.3f s against %.3f s, ratio %.3f (aim: at most %s)\n' "$name" "$a_median" \
    "$b_median" "$(ratio "$a_median" "$b_median")" "$aim"
}

# Other work on the machine skews both sides; the load says how much.
print_load() {
  printf 'load average (1, 5, 15 min): %s\n' "$(cut -d ' ' -f 1-3 /proc/loadavg)"
}

files_case() {
  local target="$work/target.img"
  local target_size=$((2 << 30)) # the windows mode leaves 512 MiB free beyond the content

  # Incompressible data, so no layer below can take a shortcut.
  local large="$work/large"
  mkdir -p "$large/efi/boot" "$large/sources" "$large/support"
  head -c $((1 << 20)) /dev/urandom >"$large/efi/boot/bootx64.efi"
  head -c $((300 << 20)) /dev/urandom >"$large/sources/boot.wim"
  head -c $((600 << 20)) /dev/urandom >"$large/sources/install.wim"
  head -c $((100 << 20)) /dev/urandom >"$large/support/tools.bin"
  head -c $((23 << 20)) /dev/urandom >"$large/setup.bin"
  make_iso "$large" "$work/large.iso"

  local small="$work/small" joined="$work/joined" i folder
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

  list_as_disk "$target" "$target_size"
  job() { # MODE ISO
    rm -f "$target"
    truncate -s "$target_size" "$target"
    sync
    job_seconds=$("$build/bin/windows_mode_bench" "$1" "$2" "$target" "Bench Disk")
  }

  compare "windows / raw" 1.25 windows "$work/large.iso" raw "$work/large.iso"
  compare "many small files / one file" 1.2 windows "$work/small.iso" windows "$work/joined.iso"
}

# The ISOs of the throttled case: install.wim of 48 distinct files of 100 MiB (at least 4.6 GiB,
# as current media carry it), then the same tree with install.wim made solid. XPRESS is the
# quickest kind of solid resource to make from data that does not compress.
readonly WIM_FILES=48
readonly WIM_SIZE_MIN=$((46 * (1 << 30) / 10))
make_media_isos() {
  local tree="$work/media" i folder size
  mkdir -p "$tree/efi/boot" "$tree/sources" "$tree/support"
  TMPDIR="$work" bash "$root/tests/installer/make_fixture.sh" big-wim \
    "$tree/sources/install.wim" "$WIM_FILES"
  size=$(stat -c %s "$tree/sources/install.wim")
  ((size >= WIM_SIZE_MIN)) || {
    echo "install.wim is $size bytes, less than 4.6 GiB" >&2
    exit 1
  }
  head -c $((1 << 20)) /dev/urandom >"$tree/efi/boot/bootx64.efi"
  head -c $((600 << 20)) /dev/urandom >"$tree/sources/boot.wim"
  head -c $((100 << 20)) /dev/urandom >"$tree/support/tools.bin"
  head -c $((60 << 20)) /dev/urandom >"$tree/support/media.bin"
  head -c $((45 << 20)) /dev/urandom >"$tree/sources/setup.dat"
  head -c $((30 << 20)) /dev/urandom >"$tree/setup.bin"
  # A few hundred small files of 1-400 KiB, about 60 MiB, in folders as language packs come.
  for ((i = 0; i < 300; i++)); do
    folder="$tree/sources/lang$((i % 20))"
    ((i % 3)) || folder="$tree/support/drivers$((i % 7))"
    mkdir -p "$folder"
    head -c $((1024 + (RANDOM << 15 | RANDOM) % (399 << 10))) /dev/urandom >"$folder/file$i.dll"
  done
  size=$(du -sb --exclude=install.wim --exclude=boot.wim --exclude=bootx64.efi "$tree" | cut -f 1)
  printf 'other files than the WIMs and the boot loader: %d MiB\n' $((size >> 20))
  iso_of "$tree" "$work/media.iso"

  wimlib-imagex export "$tree/sources/install.wim" all "$work/solid.wim" --solid \
    --solid-compress=XPRESS >/dev/null
  [[ $(wimlib-imagex info --header "$work/solid.wim" | sed -n 's/^Version *= *//p') == 0xe00 ]] ||
    {
      echo "the export holds no solid resources" >&2
      exit 1
    }
  mv "$work/solid.wim" "$tree/sources/install.wim"
  iso_of "$tree" "$work/solid.iso"
  rm -rf "$tree"
}

# Everything the throttled case stores at once, at most: both ISOs, what the jobs write onto the
# loop device's file, and the windows mode's temporary space for the export and the split.
readonly THROTTLED_SPACE=$((32 << 30))
readonly LOOP_SIZE=$((16 << 30))
throttled_case() {
  local available
  available=$(df -B1 --output=avail "$work" | tail -n 1)
  ((available >= THROTTLED_SPACE)) || {
    echo "needs $((THROTTLED_SPACE >> 30)) GiB free beside $work, has $((available >> 30)) GiB" >&2
    exit 1
  }
  [[ -d /sys/fs/cgroup/blkio ]] || {
    echo "needs the cgroup v1 blkio hierarchy at /sys/fs/cgroup/blkio" >&2
    exit 1
  }
  make_media_isos

  # Direct I/O into the loop device's file, so that what the device writes does not wait in the
  # page cache a second time, where it would be counted as waiting for the drive.
  truncate -s "$LOOP_SIZE" "$work/disk.img"
  loop=$(losetup -f --show --direct-io=on "$work/disk.img")
  [[ $(<"/sys/block/${loop#/dev/}/loop/dio") == 1 ]] || {
    echo "$loop does not take direct I/O" >&2
    exit 1
  }
  list_as_disk "$loop" "$LOOP_SIZE"
  cgroup=/sys/fs/cgroup/blkio/veldrin-bench-$$
  mkdir "$cgroup"
  local device
  device=$(<"/sys/block/${loop#/dev/}/dev")

  local throttle=0 sample_serial=0
  # Each job starts on an empty device (a discard punches the file's blocks out) with its ISO
  # read once just before, so that every job finds it equally warm. The job runs inside the
  # throttled cgroup from its start: buffered writes are throttled only where the writer itself
  # submits them, which the raw mode and the windows mode's write-back both do.
  job() { # MODE ISO
    partx -d "$loop" 2>/dev/null || true
    # Forced, as the device holds the last job's volume; it says so when it works.
    local said
    said=$(blkdiscard -f "$loop" 2>&1) || {
      echo "$said" >&2
      exit 1
    }
    cat "$2" >/dev/null
    sync
    "$build/bin/pending_sampler" "$loop" >"$work/samples" &
    sampler_pid=$!
    until [[ -s $work/samples ]]; do sleep 0.01; done
    if ! sh -c 'echo $$ >"$0" && exec "$@"' "$cgroup/cgroup.procs" \
      "$build/bin/windows_mode_bench" "$1" "$2" "$loop" "Bench Disk" >"$work/seconds"; then
      echo "the $1 job of $2 at $throttle MiB/s failed" >&2
      exit 1
    fi
    kill "$sampler_pid"
    wait "$sampler_pid" || true
    sampler_pid=
    job_seconds=$(<"$work/seconds")
    sample_serial=$((sample_serial + 1))
    if [[ -n $traces ]]; then
      mkdir -p "$traces"
      cp "$work/samples" "$traces/$sample_serial-$1-$(basename "$2" .iso)-$throttle.samples"
    fi
    printf '  %s %s at %d MiB/s: %.1f s; %s\n' "$1" "$(basename "$2")" "$throttle" "$job_seconds" \
      "$(summarise_samples "$throttle" <"$work/samples")"
    if [[ $1 == windows && $throttle == 40 ]]; then
      read -r machine_peak device_peak < <(awk '
        NR == 1 { base = $2 }
        { if ($2 - base > machine) machine = $2 - base; if ($3 > device) device = $3 }
        END { printf "%.0f %.0f\n", machine, device }' "$work/samples")
      ((machine_peak <= windows_machine_peak)) || windows_machine_peak=$machine_peak
      ((device_peak <= windows_device_peak)) || windows_device_peak=$device_peak
    fi
  }
  local machine_peak device_peak windows_machine_peak=0 windows_device_peak=0

  for throttle in $throttles; do
    echo "$device $((throttle << 20))" >"$cgroup/blkio.throttle.write_bps_device"
    compare "windows / raw at $throttle MiB/s" "$( ((throttle == 40)) && echo 1.10 || echo 1.25)" \
      windows "$work/media.iso" raw "$work/media.iso"
    if ((throttle == 40)); then
      echo "windows at 40 MiB/s, the most that waited for the drive in any round:" \
        "$(mib "$windows_machine_peak") MiB by Dirty+Writeback over its value before the job," \
        "$(mib "$windows_device_peak") MiB of the device's own pages"
    fi
    print_load
  done

  [[ $throttle == 150 && $solid_case == 1 ]] || return 0
  # throttle is 150 MiB/s still, and b_median the raw mode's time at it.
  local raw_median=$b_median solid_times=() i
  for ((i = 1; i <= rounds; i++)); do
    job windows "$work/solid.iso"
    solid_times+=("$job_seconds")
  done
  local solid_median
  solid_median=$(median "${solid_times[@]}")
  printf 'solid install.wim, windows at 150 MiB/s: %.3f s against %.3f s (raw, other ISO), %s\n' \
    "$solid_median" "$raw_median" "ratio $(printf '%.3f' "$(ratio "$solid_median" "$raw_median")")"
}

# From the samples on standard input and the throttle in MiB/s: the peak of what waited for the
# drive, over the first sample for the machine's, and when the drive wrote less than half its
# throttle in the whole seconds from its first write to its last.
summarise_samples() {
  awk -v throttle="$1" '
    NR == 1 { base = $2; first_sectors = $4; previous = $4; next }
    {
      if ($2 - base > machine_peak) machine_peak = $2 - base
      if ($3 > device_peak) device_peak = $3
      if ($4 > previous) {
        if (first_write == "") first_write = $1
        last_write = $1
        written[int($1)] += ($4 - previous) * 512
      }
      previous = $4
    }
    END {
      slow = 0; longest = 0; run = 0
      for (second = int(first_write); second < int(last_write); second++) {
        if (written[second] < throttle * 1048576 / 2) {
          slow++
          run++
          if (run > longest) { longest = run; longest_end = second }
        } else {
          run = 0
        }
      }
      printf "waiting at most %.1f MiB (machine) %.1f MiB (device); first write at %.1f s;",
        machine_peak / 1048576, device_peak / 1048576, first_write
      printf " below half the throttle for %d of %d s after it", slow,
        int(last_write) - int(first_write)
      if (longest > 0) printf " (longest: %d s from %d s)", longest, longest_end - longest + 1
    }'
}

"${bench_case}_case"
print_load
