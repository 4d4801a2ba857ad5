#!/usr/bin/env bash
# Start-up benchmark of the window: the time from process start to the page's first command
# call reaching the native side (its answer follows at once), and the memory (PSS) of the
# program with its web processes once the page has settled. Each is measured for bin/veldrin and
# for a minimal WebKitGTK window showing the same page files (the floor), on a virtual display,
# and printed as a ratio to the floor.
#   bench/startup/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${1:-$root/build/bench}
runs=${2:-5}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRIN_WINDOW=ON \
  -DVELDRIN_BENCH=ON -DVELDRIN_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target veldrin floor_window >/dev/null

work=$(mktemp -d)
display=""
for n in $(seq 170 240); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display

# For bin/veldrin the first call is the device list, which runs `veldrin-disk-query`: a stand-in that
# notes the time and lists no disk.
mkdir -p "$work/bin"
cat >"$work/bin/veldrin-disk-query" <<SH
#!/bin/sh
[ -e "$work/stamp" ] || date +%s%N >"$work/stamp"
SH
chmod +x "$work/bin/veldrin-disk-query"

now_ns() { date +%s%N; }

# PSS of a process and all its descendants, in KiB.
tree_pss() {
  local pids=$1 all=$1 next
  while [ -n "$pids" ]; do
    next=""
    for p in $pids; do
      for c in $(cat /proc/$p/task/*/children 2>/dev/null); do next="$next $c"; done
    done
    all="$all $next"
    pids=$(echo $next)
  done
  local sum=0
  for p in $all; do
    v=$(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup 2>/dev/null || echo 0)
    sum=$((sum + ${v:-0}))
  done
  echo $sum
}

measure() {  # prints "startup_ms pss_kib"
  rm -f "$work/stamp"
  local start pid stamp
  start=$(now_ns)
  PATH="$work/bin:$PATH" "$@" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 600); do [ -s "$work/stamp" ] && break; sleep 0.05; done
  stamp=$(cat "$work/stamp" 2>/dev/null || echo 0)
  sleep 3
  local pss
  pss=$(tree_pss $pid)
  kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
  echo $(( (stamp - start) / 1000000 )) $pss
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

: >"$work/app" ; : >"$work/floor"
for i in $(seq 1 "$runs"); do
  measure "$build/bin/veldrin" >>"$work/app"
  measure "$build/bench/floor_window" "$build/web-dist" "$work/stamp" >>"$work/floor"
done

app_ms=$(cut -d' ' -f1 "$work/app" | median); floor_ms=$(cut -d' ' -f1 "$work/floor" | median)
app_kb=$(cut -d' ' -f2 "$work/app" | median); floor_kb=$(cut -d' ' -f2 "$work/floor" | median)
printf 'runs: %s each (medians)\n' "$runs"
printf 'first answered command: veldrin %s ms, floor %s ms, ratio %s\n' "$app_ms" "$floor_ms" \
  "$(awk -v a="$app_ms" -v b="$floor_ms" 'BEGIN {printf "%.2f", a / b}')"
printf 'memory (PSS, with web processes): veldrin %s KiB, floor %s KiB, ratio %s\n' "$app_kb" \
  "$floor_kb" "$(awk -v a="$app_kb" -v b="$floor_kb" 'BEGIN {printf "%.2f", a / b}')"
