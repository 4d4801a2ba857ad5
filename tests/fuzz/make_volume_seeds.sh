#!/usr/bin/env bash
# Writes the seed corpus of the volume listing's harness (volume_files_fuzz.cpp): small FAT32
# volumes made by mkfs.fat and mtools, each kept as the records of its sectors that are not all
# zeros. The files hold zeros, so that only the folders, the FATs and the boot sectors remain.
#   tests/fuzz/make_volume_seeds.sh
set -euo pipefail
cd "$(dirname "$0")"
out=corpus/volume_files
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

# The image's sectors that are not all zeros, as records: a 4-byte little-endian place in 512-byte
# units, a 2-byte length, the bytes. od shows each 512-byte line once and a "*" for repeats of it.
sparse() {
  od -A d -t x1 -w512 "$1" | awk '
    function emit(offset, hex,   n, i, bytes, unit) {
      if (hex ~ /^( 00)*$/) return
      unit = offset / 512
      n = split(hex, bytes, " ")
      printf "\\x%02x\\x%02x\\x%02x\\x%02x\\x%02x\\x%02x", unit % 256, int(unit / 256) % 256,
        int(unit / 65536) % 256, int(unit / 16777216) % 256, n % 256, int(n / 256)
      for (i = 1; i <= n; i++) printf "\\x%s", bytes[i]
    }
    $1 == "*" { repeat = 1; next }
    {
      offset = $1 + 0
      if (repeat) for (o = previous + 512; o < offset; o += 512) emit(o, line)
      repeat = 0
      if (NF > 1) { line = substr($0, length($1) + 1); emit(offset, line); previous = offset }
    }' | { IFS= read -r escaped || true; printf '%b' "$escaped"; }
}

# A volume of KIB KiB with SECTOR-byte sectors, one per cluster, made by `fill` (which gets the
# mtools image name), kept as corpus/volume_files/NAME.
seed() {
  local name=$1 kib=$2 sector=$3 fill=$4 image=$work/$1.img
  mkfs.fat -C -F 32 -S "$sector" -s 1 -n VELDRIN "$image" "$kib" >/dev/null 2>&1
  "$fill" "$image"
  sparse "$image" >"$out/$name"
  echo "$out/$name: $(stat -c %s "$out/$name") bytes"
}

zeros() { head -c "$1" /dev/zero >"$work/zeros"; }

names() {
  zeros 1
  local name i=0
  for name in "安装 说明 文件.txt" "abc.txt" "ABC.TXT" "abc.TXT" "Abc.Txt" "é.txt" "ÉTÉ.TXT" \
    "A name long enough to take many long-name entries, more than one hundred characters in all.txt"; do
    mmd -i "$1" "::case $i"
    mcopy -i "$1" "$work/zeros" "::case $i/$name"
    i=$((i + 1))
  done
  # A deleted file leaves its entries behind, marked.
  mcopy -i "$1" "$work/zeros" "::deleted long name.txt"
  mdel -i "$1" "::deleted long name.txt"
}

nested() {
  mmd -i "$1" "::名称 很长 的 文件夹" "::名称 很长 的 文件夹/b" "::名称 很长 的 文件夹/b/c" \
    "::名称 很长 的 文件夹/b/c/d" "::名称 很长 的 文件夹/b/c/d/e" "::empty folder"
  zeros 1537
  mcopy -i "$1" "$work/zeros" "::名称 很长 的 文件夹/b/c/d/e/four clusters.bin"
  zeros 0
  mcopy -i "$1" "$work/zeros" "::empty.txt"
}

many() {
  zeros 3
  local i
  mmd -i "$1" ::many
  for i in $(seq 1 40); do mcopy -i "$1" "$work/zeros" "::many/第 $i 个 文件.txt"; done
}

mkdir -p "$out"
seed names $((64 << 10)) 512 names
seed nested $((64 << 10)) 512 nested
seed many $((64 << 10)) 512 many
seed sectors_4096 $((300 << 10)) 4096 nested
