#!/usr/bin/env bash
# Installs the build into a temporary tree as the package does (DESTDIR, prefix /usr), checks
# what it lays out, puts the command host beside the installed program and lists a faked USB disk
# with a PATH that holds no Veldrin folder: the program must find its disk query in the install's
# libexec folder by itself.
#   installed_program_test.sh BUILD_DIR COMMAND_HOST WORK_DIR WINDOW(ON|OFF)
set -euo pipefail
build=$1 host=$2 work=$3 window=$4
fail() { echo "FAILED: $*" >&2; exit 1; }

rm -rf "$work"
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

expected=(usr/libexec/veldrin/veldrin-disk-query usr/libexec/veldrin/veldrin-follow-part
  usr/libexec/veldrin/veldrin-volume-files usr/libexec/veldrin/veldrin-volume-head
  usr/libexec/veldrin/veldrin-write-back
  usr/share/doc/veldrin/copyright usr/share/doc/veldrin/changelog.gz)
if [ "$window" = ON ]; then
  expected+=(usr/bin/veldrin usr/share/applications/com.tarnis.veldrin.desktop
    usr/share/man/man1/veldrin.1.gz)
  for size in 16 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/com.tarnis.veldrin.png")
  done
fi
laid_out=$(cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
[ "$laid_out" = "$wanted" ] || fail "the install lays out"$'\n'"$laid_out"$'\n'"instead of"$'\n'"$wanted"

if [ "$window" = ON ]; then
  # Warnings count as faults too: desktop-file-validate prints nothing for a sound entry.
  report=$(desktop-file-validate "$stage/usr/share/applications/com.tarnis.veldrin.desktop" 2>&1) ||
    fail "desktop-file-validate: $report"
  [ -z "$report" ] || fail "desktop-file-validate: $report"
fi

# A small sysfs with one USB disk, whose `device` link points into the device tree.
sysfs="$work/sysfs"
device="$sysfs/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0"
mkdir -p "$device" "$sysfs/block/sdz"
printf 'Stick\n' >"$device/model"
printf '64\n' >"$sysfs/block/sdz/size"
ln -s "$device" "$sysfs/block/sdz/device"

# The program sits in bin/ (without the window there is none, but the place is the same).
mkdir -p "$stage/usr/bin"
cp "$host" "$stage/usr/bin/"
answer=$(printf '{"cmd":"list_devices"}\n' |
  env PATH=/usr/bin:/bin VELDRIN_SYSFS_ROOT="$sysfs" "$stage/usr/bin/$(basename "$host")")
want='{"ok":[{"path":"/dev/sdz","name":"Stick","size":32768,"mounted":false}]}'
[ "$answer" = "$want" ] || fail "list_devices answered $answer, not $want"
rm -rf "$work"
