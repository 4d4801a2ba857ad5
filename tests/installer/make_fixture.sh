#!/usr/bin/env bash
# Builds the small Windows-style installation media the installer tests write.
#   make_fixture.sh tree DIR MARKER   a tree with a UEFI boot loader that prints VELDRIN-MARKER on the
#                                     serial line and powers off, two WIM images, a nested folder
#                                     with a Chinese name and a space, and an empty folder
#   make_fixture.sh big-wim WIM COUNT an uncompressed WIM of COUNT distinct files of 100 MiB each
#   make_fixture.sh solid-wim WIM SIZE a WIM with solid resources, as trimmed media carry it,
#                                     made SIZE bytes long by zeros after its own data
#   make_fixture.sh iso DIR ISO       a UDF ISO of DIR, as Windows media carry their files
set -euo pipefail
export LC_ALL=C.UTF-8

tree() {
  local dir=$1 marker=$2 scratch
  scratch=$(mktemp -d)
  trap 'rm -rf -- "$scratch"' RETURN
  mkdir -p "$dir/efi/boot" "$dir/sources" "$dir/文件 夹/子 目录" "$dir/空 文件夹" \
    "$scratch/boot" "$scratch/install"

  # The marker is put together at run time, so the serial line shows it only when GRUB ran.
  printf 'set word=%s\necho "VELDRIN-$word"\nhalt\n' "$marker" >"$scratch/grub.cfg"
  grub-mkstandalone -O x86_64-efi -o "$dir/efi/boot/bootx64.efi" --locales= --fonts= --themes= \
    "boot/grub/grub.cfg=$scratch/grub.cfg"

  head -c 300000 /dev/urandom >"$scratch/boot/winpe.bin"
  head -c 500000 /dev/urandom >"$scratch/install/system.bin"
  wimlib-imagex capture "$scratch/boot" "$dir/sources/boot.wim" boot --compress=none >/dev/null
  wimlib-imagex capture "$scratch/install" "$dir/sources/install.wim" install >/dev/null

  head -c 70001 /dev/urandom >"$dir/文件 夹/子 目录/说明 文件.bin"
  printf 'x' >"$dir/setup.exe"
  : >"$dir/sources/empty.txt"
}

# A WIM stores identical files once and never divides a file across the parts of a split, so
# the files differ (in their first bytes) and are small beside the part size.
big-wim() {
  local wim=$1 count=$2 scratch i
  scratch=$(mktemp -d)
  trap 'rm -rf -- "$scratch"' RETURN
  mkdir "$scratch/files"
  head -c 100M /dev/urandom >"$scratch/base"
  for ((i = 1; i <= count; i++)); do
    cp "$scratch/base" "$scratch/files/part$i.bin"
    printf 'part %d' "$i" | dd of="$scratch/files/part$i.bin" conv=notrunc status=none
  done
  wimlib-imagex capture "$scratch/files" "$wim" install --compress=none >/dev/null
}

solid-wim() {
  local wim=$1 size=$2 scratch
  scratch=$(mktemp -d)
  trap 'rm -rf -- "$scratch"' RETURN
  head -c 500000 /dev/urandom >"$scratch/system.bin"
  wimlib-imagex capture "$scratch" "$wim" install --solid >/dev/null
  truncate -s "$size" "$wim"
}

iso() {
  genisoimage -quiet -udf -iso-level 3 -allow-limited-size -J -joliet-long -R -V WINMEDIA \
    -o "$2" "$1" 2>/dev/null
}

"$@"
