#!/usr/bin/env bash
# Sets the machine up, builds the program into build/run and opens its window with the page.
# Without a display (no DISPLAY or WAYLAND_DISPLAY) the window runs on a virtual display
# (Xvfb); a screenshot of it is saved and its path printed, and the run ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/run"

scripts/setup.sh
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRIN_WINDOW=ON \
  -DVELDRIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target veldrin veldrin-disk-query veldrin-volume-files \
  veldrin-volume-head veldrin-follow-part veldrin-write-back

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/bin/veldrin"
fi

echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set):"
echo "running the window on a virtual display (Xvfb) and taking a screenshot."

display=""
for n in $(seq 70 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    display=":$n"
    break
  fi
done
[ -n "$display" ] || { echo "no free display number for Xvfb" >&2; exit 1; }

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

export DISPLAY="$display"
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

"$build/bin/veldrin" &
app_pid=$!

window=""
for _ in $(seq 1 300); do
  window=$(xdotool search --onlyvisible --name '^Veldrin$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || { echo "the program ended before its window opened" >&2; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "the window did not open within 30 seconds" >&2; exit 1; }

# Give the page time to load and make its first calls.
sleep 3
mkdir -p "$root/build"
shot="$root/build/veldrin-window.png"
import -window "$window" "$shot"
echo "Screenshot of the window: $shot"
