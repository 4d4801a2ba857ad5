#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on a fresh Debian machine.
# Safe to run again: apt-get and npm skip what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

# nodejs: the machine may carry a newer build with its own npm; Debian's npm would pull an older
# nodejs, so npm is taken from whichever nodejs is installed.
packages=(
  build-essential cmake ninja-build pkg-config clang-format
  nlohmann-json3-dev libbrotli-dev brotli libxxhash-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-apps x11-utils imagemagick
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  nodejs chromium
  # Packaging: desktop-file-validate checks the desktop entry; dpkg-shlibdeps (dpkg-dev) finds the
  # libraries that the Debian package depends on; lintian checks the package as Debian would, and
  # hardening-check (devscripts) the programs' hardening.
  desktop-file-utils dpkg-dev lintian devscripts
  # The windows mode: partitioning, FAT32 written by offset, the ISO read in place, the WIM split;
  # jq reads the disk query's answer.
  util-linux mount fdisk dosfstools mtools 7zip wimtools jq
  # Its tests: Windows-style media built from scratch, and the written drive booted with UEFI.
  genisoimage grub-efi-amd64-bin grub-common qemu-system-x86 ovmf
  # clang with libFuzzer and its sanitizer runtimes for tests/fuzz; llvm for llvm-cov/-profdata
  clang libclang-rt-14-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt_get() { apt-get -o DPkg::Lock::Timeout=900 "$@"; }
  apt_get update -q
  apt_get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -x scripts/setup-web.sh ]; then
  scripts/setup-web.sh
fi
