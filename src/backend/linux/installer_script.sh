# Makes a UEFI installation drive from a Windows installation ISO: a GPT disk with one FAT32
# partition labelled WINSETUP that holds the ISO's files, install.wim split into parts when FAT32
# cannot hold it whole.
#
# Run as `bash -c SCRIPT veldrin-installer QUERY [QUERY-ARGUMENTS...]`, where QUERY is the disk
# query that lists the USB disks. Inputs: VELDRIN_ISO (absolute), VELDRIN_DISK (the device path as
# listed), VELDRIN_DISK_SIZE and VELDRIN_DISK_MODEL (as listed). Exit code 0 on success; on failure
# the reason is the last line on standard error.
#
# Nothing is mounted: the ISO is read in place by 7-Zip and the new volume is written through the
# whole-disk node by offset with mtools, so the same steps work on a regular file standing in for a
# disk. Nothing on the disk changes before `erase_disk`.

set -euo pipefail
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1

readonly iso=$VELDRIN_ISO
readonly disk=$VELDRIN_DISK
readonly expected_size=$VELDRIN_DISK_SIZE
readonly expected_model=$VELDRIN_DISK_MODEL
readonly query=("$@")

readonly LARGE_FILE_LIMIT=4294967296 # 4 GiB: FAT32 holds no file this long
readonly PARTITION_CAP=$((32 << 30))
readonly END_RESERVE=$((8 << 20))
readonly HEADROOM=$((512 << 20))
readonly PARTITION_START=$((1 << 20))
readonly SPLIT_PART_MB=3800
readonly LARGE_STREAM=$((32 << 20))
readonly WRITE_BACK_BUSY_US=50000
readonly LABEL=WINSETUP
readonly BASIC_DATA_TYPE=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
readonly SYSTEM_MOUNT_POINTS=(/ /boot /boot/efi /usr /var)
readonly TOOLS=(7zz jq lsblk findmnt wipefs sfdisk mkfs.fat mmd mcopy mdir umount)

fail() {
  printf '%s\n' "$1" >&2
  exit 1
}

# Fills the "{}" placeholders of a text in order.
fill() {
  local text=$1 value
  shift
  for value; do text=${text/'{}'/"$value"}; done
  printf '%s' "$text"
}

work=
write_back_pid=
finish() {
  stop_write_back
  if [[ -n $work ]]; then rm -rf -- "$work"; fi
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

require_tools() {
  local tool
  for tool in "${TOOLS[@]}"; do
    command -v "$tool" >/dev/null || fail "找不到所需的程序：$tool"
  done
}

# Whether any of the given paths names the target or something the kernel built on it
# (partitions, mapped devices). Both sides are canonicalised in one run, so that a path by another
# name still compares equal; every process counts here, as this runs twice before the erase.
names_target_node() {
  (($# > 0)) || return 1
  local nodes=("$disk") canonical i j
  if [[ -b $disk ]]; then mapfile -t nodes < <(lsblk -nrpo NAME -- "$disk"); fi
  mapfile -d '' -t canonical < <(realpath -zm -- "${nodes[@]}" "$@" 2>/dev/null)
  # A path that cannot be resolved at all counts as a match: refusing is the safe side.
  ((${#canonical[@]} == ${#nodes[@]} + $#)) || return 0
  for ((i = 0; i < ${#nodes[@]}; i++)); do
    for ((j = ${#nodes[@]}; j < ${#canonical[@]}; j++)); do
      [[ ${canonical[i]} != "${canonical[j]}" ]] || return 0
    done
  done
  return 1
}

# The disk that holds /, /boot, /boot/efi, /usr or /var, or swap, is never the target.
holds_the_system() {
  local sources=() source target point
  while read -r source target; do
    for point in "${SYSTEM_MOUNT_POINTS[@]}"; do
      if [[ $target == "$point" && $source == /* ]]; then sources+=("$source"); fi
    done
  done < <(findmnt -rnv -o SOURCE,TARGET)
  {
    read -r _ || true # the header
    while read -r source _; do sources+=("${source//\\040/ }"); done
  } </proc/swaps
  names_target_node "${sources[@]}"
}

# The disk query still lists the target with the same path, size and (ignoring letter case) model,
# and it is not the system's own disk.
identity_holds() {
  local listing
  listing=$("${query[@]}") || return 1
  jq -en --arg path "$disk" --arg model "$expected_model" --arg size "$expected_size" '
    [inputs | if type == "array" then .[] else . end | objects
      | select(.DeviceID == $path and (.Model | type) == "string"
               and (.Model | ascii_downcase) == ($model | ascii_downcase)
               and (.Size | tostring) == $size)]
    | length > 0' <<<"$listing" >/dev/null || return 1
  ! holds_the_system
}

check_identity() {
  identity_holds || fail '目标设备已改变，或者是系统磁盘。'
}

check_image_is_local_file() {
  [[ -f $iso ]] || fail '镜像必须位于本地盘符上。'
}

# Erasing the target must not destroy the image: the image is the target itself, or its file
# system lives on the target or one of its partitions.
check_image_not_on_target() {
  local on_target=false device numbers source
  if [[ $iso -ef $disk ]]; then
    on_target=true
  elif [[ -b $disk ]]; then
    device=$(stat -L -c '%Hd:%Ld' -- "$iso")
    numbers=$(lsblk -nro MAJ:MIN -- "$disk")
    grep -qxF -- "$device" <<<"$numbers" && on_target=true
    source=$(findmnt -flnv -o SOURCE --target "$iso" || true)
    [[ $source == /* ]] && names_target_node "$source" && on_target=true
  fi
  if [[ $on_target == true ]]; then fail '镜像文件位于目标磁盘上。'; fi
}

# 7-Zip reads the ISO in place; real Windows ISOs keep their files in UDF only, so UDF is tried
# before ISO 9660. The listing becomes parallel arrays of the files in the ISO's order.
iso_type=
file_paths=()
file_sizes=()
list_image() {
  local type listing
  for type in udf iso; do
    if listing=$(7zz l -slt -ba "-t$type" -- "$iso" 2>/dev/null); then
      iso_type=$type
      break
    fi
  done
  [[ -n $iso_type ]] || fail '无法读取挂载后的 ISO。'
  local line path= folder= size=
  while IFS= read -r line || [[ -n $path ]]; do
    case $line in
      'Path = '*) path=${line#'Path = '} ;;
      'Folder = '*) folder=${line#'Folder = '} ;;
      'Size = '*) size=${line#'Size = '} ;;
      '')
        if [[ -n $path && $folder == - ]]; then
          file_paths+=("$path")
          file_sizes+=("${size:-0}")
        fi
        path= folder= size=
        ;;
    esac
  done <<<"$listing"
}

# Windows compares its paths ignoring letter case; so does this. The index found is left in
# `found`, which spares a subshell.
found=-1
index_of() {
  local wanted=${1,,} i
  for i in "${!file_paths[@]}"; do
    if [[ ${file_paths[i],,} == "$wanted" ]]; then
      found=$i
      return 0
    fi
  done
  found=-1
  return 1
}

check_windows_media() {
  index_of sources/boot.wim &&
    { index_of sources/install.wim || index_of sources/install.esd; } &&
    { index_of efi/boot/bootx64.efi || index_of efi/boot/bootaa64.efi; } ||
    fail '镜像缺少 Windows 安装文件或 UEFI 启动文件。'
}

# Only install.wim may reach the large-file limit; then it is split instead of copied.
install_wim=-1
split_needed=false
check_large_files() {
  local i
  index_of sources/install.wim || true
  install_wim=$found
  for i in "${!file_paths[@]}"; do
    ((file_sizes[i] >= LARGE_FILE_LIMIT)) || continue
    ((i == install_wim)) || fail "FAT32 不支持此大文件：/${file_paths[i]}"
    split_needed=true
  done
}

partition_size=0
check_content_fits() {
  local total=0 size
  for size in "${file_sizes[@]}"; do total=$((total + size)); done
  partition_size=$((expected_size - END_RESERVE))
  ((partition_size < PARTITION_CAP)) || partition_size=$PARTITION_CAP
  ((total + HEADROOM <= partition_size)) || fail '镜像内容超过可用 FAT32 分区空间。'
}

# The split needs a whole copy of install.wim and its parts side by side in the temporary folder,
# the only temporary files there are.
check_split_possible() {
  [[ $split_needed == true ]] || return 0
  command -v wimlib-imagex >/dev/null || fail '找不到 wimlib-imagex。'
  work=$(mktemp -d)
  local needed available
  needed=$((2 * file_sizes[install_wim] + (64 << 20)))
  available=$(df -B1 --output=avail -- "$work" | tail -n 1)
  ((available >= needed)) ||
    fail "$(fill '临时文件夹 {} 的可用空间不足：拆分 install.wim 需要 {} 字节。' "${TMPDIR:-/tmp}" "$needed")"
}

check_identity_before_erase() {
  identity_holds || fail '目标设备状态已改变。'
}

# What Windows does when it clears a disk; the innermost mounts first.
unmount_target() {
  [[ -b $disk ]] || return 0
  local nodes node point
  mapfile -t nodes < <(lsblk -nrpo NAME -- "$disk" | tac)
  for node in "${nodes[@]}"; do
    while point=$(findmnt -fln -o TARGET --source "$node") && [[ -n $point ]]; do
      umount -- "$point" || fail "无法卸载目标磁盘上的分区：$point"
    done
  done
}

# Keeps what is not yet on the drive small while the volume is written, as the raw mode does:
# otherwise the whole write-back would wait in memory for the final flush. A flush that took a
# while means the copy outruns the drive, so the next one starts at once and the drive never idles
# while data waits; after a quick one the loop rests, waiting with `read -t` on a pipe nobody
# writes to, which costs no process, unlike sleep. The loop ends by itself when the script has
# ended, however it ended.
start_write_back() {
  local script=$$
  (
    exec {pause}<> <(:)
    while kill -0 "$script" 2>/dev/null; do
      local started=${EPOCHREALTIME/./}
      sync -- "$disk" || true
      ((${EPOCHREALTIME/./} - started > WRITE_BACK_BUSY_US)) || read -r -t 0.1 -u "$pause" || true
    done
  ) &
  write_back_pid=$!
}
stop_write_back() {
  if [[ -n $write_back_pid ]]; then
    kill "$write_back_pid" 2>/dev/null || true
    wait "$write_back_pid" 2>/dev/null || true
    write_back_pid=
  fi
}

sector_size=512
volume=
erase_disk() {
  local node
  if [[ -b $disk ]]; then
    sector_size=$(blockdev --getss "$disk")
    while IFS= read -r node; do
      [[ $node == "$disk" ]] || wipefs -a -q -- "$node"
    done < <(lsblk -nrpo NAME -- "$disk")
  fi
  wipefs -a -q -- "$disk"
}

write_partition_table() {
  local table
  printf -v table 'label: gpt\nstart=%d, size=%d, type=%s' $((PARTITION_START / sector_size)) \
    $((partition_size / sector_size)) "$BASIC_DATA_TYPE"
  sfdisk -q --no-reread --no-tell-kernel --wipe always --wipe-partitions always -- "$disk" \
    <<<"$table" >/dev/null
}

# The cluster Windows itself picks for FAT32 at these sizes. mtools keeps whole tracks in its
# buffer and reads back from the disk whatever part of a track a write leaves out; with one cluster
# per track, the runs of clusters it writes always cover whole tracks, so the copy reads nothing
# back. Tracks of a single large sector defeat its buffering instead; those keep the default.
format_volume() {
  local start=$((PARTITION_START / sector_size)) cluster=4096 per_cluster geometry=()
  ((partition_size <= 8 << 30)) || cluster=8192
  ((partition_size <= 16 << 30)) || cluster=16384
  per_cluster=$((cluster > sector_size ? cluster / sector_size : 1))
  ((per_cluster < 8)) || geometry=(-g "255/$per_cluster")
  mkfs.fat -F 32 -s "$per_cluster" "${geometry[@]}" -n "$LABEL" -I -S "$sector_size" \
    --offset "$start" -h "$start" -- "$disk" \
    $((partition_size / sector_size * sector_size / 1024)) >/dev/null
  volume=$disk@@$PARTITION_START
}

# Every folder that holds a file to copy, parents before children, made by one mmd. FAT ignores
# letter case, so folders are remembered that way.
declare -A made_folders=()
folders=()
add_folder() {
  local folder=$1
  [[ -n $folder && -z ${made_folders[${folder,,}]-} ]] || return 0
  [[ $folder != */* ]] || add_folder "${folder%/*}"
  folders+=("::$folder")
  made_folders[${folder,,}]=1
}
make_folders() {
  local i
  for i; do
    [[ ${file_paths[i]} != */* ]] || add_folder "${file_paths[i]%/*}"
  done
  if ((${#folders[@]} > 0)); then mmd -i "$volume" -D o -- "${folders[@]}"; fi
}

# The next `length` bytes of standard input, read in large blocks and never beyond them.
cut_next_file() {
  if (($1 > 0)); then dd bs=1M iflag=fullblock,count_bytes count="$1" status=none; fi
}

# 7-Zip extracts exactly the paths it is given (no wildcards, no recursion), in the ISO's order.
extract() {
  7zz x -so -bd -spd -r- "-t$iso_type" -- "$iso" "$@"
}

# Small files share one 7-Zip run, cut from its output by their lengths; a large one gets a run of
# its own that streams straight into mtools, which spares its bytes one pass through a pipe.
copy_small_files() {
  (($# > 0)) || return 0
  local i paths=()
  for i; do paths+=("${file_paths[i]}"); done
  extract "${paths[@]}" | {
    for i; do
      cut_next_file "${file_sizes[i]}" | mcopy -i "$volume" -D o - "::${file_paths[i]}"
    done
    # 7-Zip gave exactly the bytes it listed, or the files above are not what the ISO holds.
    [[ $(wc -c) == 0 ]] || fail '写入后的安装文件不完整。'
  }
}

copy_large_file() {
  local path=${file_paths[$1]}
  extract "$path" | mcopy -i "$volume" -D o - "::$path"
}

# Every file in the ISO's order, written straight into the volume: no copy of the ISO's content
# is kept anywhere. install.wim is left to the split when it is too large.
copy_files() {
  local i small=() copied=()
  for i in "${!file_paths[@]}"; do
    [[ $split_needed == true && $i == "$install_wim" ]] || copied+=("$i")
  done
  make_folders "${copied[@]}"
  for i in "${copied[@]}"; do
    if ((file_sizes[i] < LARGE_STREAM)); then
      small+=("$i")
    else
      copy_small_files "${small[@]}"
      small=()
      copy_large_file "$i"
    fi
  done
  copy_small_files "${small[@]}"
}

split_install_wim() {
  [[ $split_needed == true ]] || return 0
  local whole=$work/install.wim
  extract "${file_paths[install_wim]}" >"$whole"
  mkdir -- "$work/parts"
  local code=0
  wimlib-imagex split "$whole" "$work/parts/install.swm" "$SPLIT_PART_MB" >&2 || code=$?
  ((code == 0)) || fail "wimlib-imagex 拆分失败：$code"
  rm -f -- "$whole"
  mcopy -i "$volume" -D o -- "$work"/parts/*.swm ::sources/
}

# mdir fails when any of the paths it is given is missing.
check_copy_complete() {
  mdir -i "$volume" -b ::sources/boot.wim ::efi/boot >/dev/null 2>&1 ||
    fail '写入后的安装文件不完整。'
}

flush_disk() {
  sync -- "$disk"
  if [[ -b $disk ]]; then
    # The kernel learns the new partition; the drive is written either way.
    blockdev --rereadpt "$disk" 2>/dev/null || partx -u "$disk" 2>/dev/null || true
  fi
}

main() {
  require_tools

  check_identity
  check_image_is_local_file
  check_image_not_on_target
  list_image
  check_windows_media
  check_large_files
  check_content_fits
  check_split_possible
  check_identity_before_erase
  unmount_target

  erase_disk
  write_partition_table
  format_volume

  start_write_back
  copy_files
  split_install_wim
  check_copy_complete
  stop_write_back
  flush_disk
}

main
