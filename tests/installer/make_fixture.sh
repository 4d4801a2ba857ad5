#!/usr/bin/env bash
# Builds the small Windows-style installation media the installer tests write.
#   make_fixture.sh tree DIR MARKER   a tree with a UEFI boot loader that prints VELDRIN-MARKER on the
#                                     serial line and powers off, two WIM images, a nested folder
#                                     with a Chinese name and a space, and an empty folder
#   make_fixture.sh big-wim WIM COUNT an uncompressed WIM of COUNT distinct files of 100 MiB each
#   make_fixture.sh solid-wim WIM SIZE a WIM with solid resources, as trimmed media carry it,
#                                     made SIZE bytes long by zeros after its own data
#   make_fixture.sh solid-large-wim WIM SIZE
#                                     a real solid WIM of two editions sharing SIZE bytes of data
#                                     that does not compress, as current media carry install.wim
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

# The data is random, so that a WIM exported from this one without solid resources is as long and
# must be split too; it comes in files of 256 MiB, which no part of a split has to divide. Solid
# LZX at its fastest level is as quick as any kind (LZMS, the kind Microsoft ships, takes thirty
# times as long), and any kind sets the version that marks solid resources.
# The second edition lacks the first file and has a small one of its own, so each holds data the
# other does not; --update-of spares hashing again the files it shares with the first.
solid-large-wim() {
  local wim=$1 size=$2 scratch file_size=$((256 << 20)) count
  scratch=$(mktemp -d)
  trap 'rm -rf -- "$scratch"' RETURN
  mkdir "$scratch/files"
  count=$(((size + file_size - 1) / file_size))
  # The last file takes what is left.
  # shellcheck disable=SC2016 # the inner bash expands them
  seq "$count" | xargs -P "$(nproc)" -I '{}' bash -c \
    'head -c "$(($1 < $2 ? $3 : $4))" /dev/urandom >"$5/part$1.bin"' _ '{}' "$count" \
    "$file_size" "$((size - file_size * (count - 1)))" "$scratch/files"
  wimlib-imagex capture "$scratch/files" "$wim" "Windows Home" --flags=Core \
    --solid --solid-compress=LZX:1 >/dev/null
  rm -- "$scratch/files/part1.bin"
  head -c 100000 /dev/urandom >"$scratch/files/edition.bin"
  wimlib-imagex append "$scratch/files" "$wim" "Windows Pro" --flags=Professional \
    --solid --solid-compress=LZX:1 --update-of=1 >/dev/null
}

iso() {
  genisoimage -quiet -udf -iso-level 3 -allow-limited-size -J -joliet-long -R -V WINMEDIA \
    -o "$2" "$1" 2>/dev/null
}

"$@"
