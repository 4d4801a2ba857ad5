# Makes a UEFI installation drive from a Windows installation ISO: a GPT disk with one FAT32
# partition labelled WINSETUP that holds the ISO's files, install.wim split into parts when FAT32
# cannot hold it whole.
#
# Run as `bash -c SCRIPT veldrin-installer QUERY [QUERY-ARGUMENTS...]`, where QUERY is the disk
# query that lists the USB disks. Inputs: VELDRIN_ISO (absolute), VELDRIN_DISK (the device path as
# listed), VELDRIN_DISK_SIZE and VELDRIN_DISK_MODEL (as listed), and descriptor 3, a pipe that
# reads end of file once the program that started the script has ended; the script leads a process
# group of its own. Exit code 0 on success; on failure the reason is the last line on standard
# error, after the failing tool's own words where a tool failed, and nothing else.
#
# Nothing is mounted: the ISO is read in place by 7-Zip and the new volume is written through the
# whole-disk node by offset with mtools, so the same steps work on a regular file standing in for a
# disk. Nothing on the disk changes before `erase_disk`, and from just before it on the disk is
# held under an exclusive lock that every writer of this program honours, as udev does.

set -euo pipefail
# LOCK_BLOCK_DEVICE: util-linux tools would otherwise lock the disk themselves when the user's
# environment asks them to, and wait for ever on the lock this script holds.
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 LOCK_BLOCK_DEVICE=0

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
readonly STAGE_LIMIT=$((256 << 20)) # small files extracted at once, at most
readonly FILE_BLOCK=4096            # what a small file takes at least in the temporary folder
readonly LOCK_WAIT_S=2              # udev holds a shared lock for a moment while it probes
readonly NAME_UNITS_MAX=255         # UTF-16 code units in one FAT32 long name
# Windows refuses these in a name; mtools cannot write a character beyond U+FFFF faithfully.
readonly NAME_FORBIDDEN=$'[\x01-\x1f\x7f"*:<>?|\\\\\U10000-\U10FFFF]'
readonly WIM_MAGIC=4d5357494d000000 # "MSWIM" and three zero bytes
readonly WIM_VERSION_SOLID=000e0000 # 0xE00, little-endian: the WIM holds solid resources
readonly WRITE_BACK_BUSY_US=50000
readonly LABEL=WINSETUP
readonly BASIC_DATA_TYPE=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
readonly SYSTEM_MOUNT_POINTS=(/ /boot /boot/efi /usr /var)
readonly TOOLS=(7zz jq lsblk findmnt wipefs sfdisk mkfs.fat mmd mcopy mdir umount flock setsid)

fail() {
  printf '%s\n' "$1" >&2
  exit 1
}

# Fills the "{}" placeholders of a text in order; a value holding "{}" stays as it is.
fill() {
  local text=$1 filled= value
  shift
  for value; do
    filled+=${text%%'{}'*}$value
    text=${text#*'{}'}
  done
  printf '%s' "$filled$text"
}

# Runs a tool whose routine output tells the user nothing (mkfs.fat's geometry warning, mtools'
# notes on a block device); when it fails, what it said is the reason the job failed.
quietly() {
  local code=0
  "$@" >"$work/said" 2>&1 || code=$?
  if ((code != 0)); then
    cat -- "$work/said" >&2
    exit "$code"
  fi
}

work=
watcher_pid=
write_back_pid=
finish() {
  stop_write_back
  if [[ -n $watcher_pid ]]; then kill "$watcher_pid" 2>/dev/null || true; fi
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

# The temporary folder, and a watcher that outlives this script's process group: once the program
# that started the script has ended, however it ended (descriptor 3 then reads end of file), the
# watcher kills the whole group, stopped tools and tools that ignore SIGTERM included, and removes
# the folder. So no tool of a job goes on writing after its program, into the next job's volume.
start_work() {
  [[ -p /dev/fd/3 ]] || fail '安装脚本必须由 Veldrin 启动。'
  work=$(mktemp -d)
  setsid bash -c '
    read -r -u 3 _ || true
    kill -KILL -- "-$1" 2>/dev/null || true
    rm -rf -- "$2"' veldrin-watcher "$$" "$work" </dev/null >/dev/null 2>&1 &
  watcher_pid=$!
  exec 3<&-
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
# before ISO 9660. The listing becomes parallel arrays of the files in the ISO's order, and the
# list of every entry, folders included. 7-Zip lists a control character and the few characters
# no Linux tool can take in a name (such as ":" and "\") as "_", and extracts by that name too.
iso_type=
listed_paths=()
file_paths=()
file_sizes=()
list_image() {
  local type
  for type in udf iso; do
    if 7zz l -slt -ba "-t$type" -- "$iso" 2>/dev/null | awk -v into="$work" "$LISTING_FIELDS"; then
      iso_type=$type
      break
    fi
  done
  [[ -n $iso_type ]] || fail '无法读取挂载后的 ISO。'
  mapfile -t listed_paths <"$work/listed"
  mapfile -t file_paths <"$work/files"
  mapfile -t file_sizes <"$work/sizes"
}
# Splits 7-Zip's long listing into lists of one line an entry, so that the shell reads three files
# instead of looping over every line (a name holds no line break: 7-Zip lists it as "_"). A size
# stays the text it was: awk would print a number of ten digits in exponent form.
readonly LISTING_FIELDS='
  function entry() {
    if (path != "") {
      print path > (into "/listed")
      if (folder == "-") {
        print path > (into "/files")
        print (size == "" ? "0" : size) > (into "/sizes")
      }
    }
    path = folder = size = ""
  }
  BEGIN { printf "" > (into "/listed"); printf "" > (into "/files"); printf "" > (into "/sizes") }
  /^Path = / { path = substr($0, 8) }
  /^Folder = / { folder = substr($0, 10) }
  /^Size = / { size = substr($0, 8) }
  /^$/ { entry() }
  END { entry() }'

# What FAT32 cannot hold is refused before anything is erased: a name Windows refuses, and two
# paths that FAT32 takes for one because they differ only in letter case (any letter, as Windows
# compares long names), of which the volume would keep one. Folders count as much as files, listed
# or not. Two entries listed alike are the same case: extracting that name would join them.
declare -A known_paths=() listed_keys=()
check_names() {
  local path key
  for path in "${listed_paths[@]}"; do
    key=${path^^}
    if [[ -n ${listed_keys[$key]+x} ]]; then names_collide "${known_paths[$key]}" "$path"; fi
    listed_keys[$key]=1
    while [[ -n $path ]]; do
      key=${path^^}
      if [[ -n ${known_paths[$key]+x} ]]; then
        [[ ${known_paths[$key]} == "$path" ]] || names_collide "${known_paths[$key]}" "$path"
        break
      fi
      known_paths[$key]=$path
      check_name "$path"
      if [[ $path == */* ]]; then path=${path%/*}; else path=; fi
    done
  done
}

check_name() {
  local name=${1##*/}
  # A character beyond U+FFFF is refused above, so characters count as UTF-16 code units here.
  if [[ $name == *$NAME_FORBIDDEN* || $name == *[.\ ] || ${#name} -gt NAME_UNITS_MAX ]]; then
    fail "FAT32 无法保存此文件名：/$1"
  fi
}

names_collide() {
  fail "$(fill '这两个路径在 FAT32 上会重名：{} 与 {}' "/$1" "/$2")"
}

# mtools writes a few names that FAT32 can hold under another one, which no rule of FAT32 foretells:
# "ǅ" only as the short name "d", "ı" and "İ" both as "i". A trial volume in the temporary folder,
# given every file (empty) in its folder by one recursive mtools run, shows each name as the real
# copy will write it; a file missing from its listing is refused here, before the erase.
check_names_with_mtools() {
  local names=$work/names trial=$work/trial.img path wanted written missing
  folders_of "${!file_paths[@]}"
  mkdir -p -- "$names" "${folders[@]/#/$names/}"
  for path in "${file_paths[@]}"; do : >"$names/$path"; done
  # 64 MiB in 512-byte clusters: enough clusters to be FAT32, and room for every entry.
  quietly mkfs.fat -C -F 32 -s 1 -S 512 -- "$trial" $((64 << 10))
  # Named through a descriptor, as the disk is: the temporary folder's path is the user's.
  local descriptor
  exec {descriptor}<>"$trial"
  copy_tree_into "/proc/self/fd/$descriptor" "$names"
  wanted=$(as_listed "${file_paths[@]}")
  written=$(files_on "/proc/self/fd/$descriptor") || written=
  exec {descriptor}>&-
  missing=$(comm -23 <(printf '%s\n' "$wanted") <(printf '%s\n' "$written") | head -n 1)
  [[ -z $missing ]] || fail "FAT32 无法保存此文件名：${missing#::}"
  rm -rf -- "$names" "$trial"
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

check_split_possible() {
  [[ $split_needed == true ]] || return 0
  command -v wimlib-imagex >/dev/null || fail '找不到 wimlib-imagex。'
  check_wim_splittable
}

# wimlib splits one whole WIM only, and none that holds solid resources (trimmed media ship
# install.wim so, ESD-style); the header says which. Only its first bytes are read: 7-Zip ends at
# the closed pipe.
check_wim_splittable() {
  local header
  header=$(extract "${file_paths[install_wim]}" 2>/dev/null | head -c 48 | od -An -v -tx1 |
    tr -d ' \n') || true
  [[ ${header:0:16} == "$WIM_MAGIC" && ${header:84:4} == 0100 ]] ||
    fail 'install.wim 不是完整的单个 WIM 文件，无法拆分。'
  [[ ${header:24:8} != "$WIM_VERSION_SOLID" ]] || fail 'install.wim 使用固实压缩，无法拆分。'
}

# The copy, planned before the erase so that its temporary space is known. A large file streams on
# its own from 7-Zip straight into mtools, in the ISO's order; the small files between them are
# gathered into runs of at most STAGE_LIMIT bytes, and each run is extracted into the temporary
# folder by one 7-Zip run and copied into the volume by one mtools run, after the large files.
# Each step is "large INDEX" or "small INDEX...".
copied=()
plan=()
stage_needed=0
plan_copy() {
  local i rounded run=() run_bytes=0
  for i in "${!file_paths[@]}"; do
    [[ $split_needed == true && $i == "$install_wim" ]] || copied+=("$i")
  done
  for i in "${copied[@]}"; do
    if ((file_sizes[i] >= LARGE_STREAM)); then
      plan+=("large $i")
      continue
    fi
    rounded=$(((file_sizes[i] / FILE_BLOCK + 1) * FILE_BLOCK))
    if ((${#run[@]} > 0 && run_bytes + rounded > STAGE_LIMIT)); then
      end_run "${run[@]}"
      run=() run_bytes=0
    fi
    run+=("$i")
    run_bytes=$((run_bytes + rounded))
    ((run_bytes <= stage_needed)) || stage_needed=$run_bytes
  done
  end_run "${run[@]}"
}
end_run() {
  if (($# > 0)); then plan+=("small $*"); fi
}

# The temporary folder holds, one after the other, each run of small files and, for the split, a
# whole copy of install.wim beside its parts; each must fit in what it has free.
check_temporary_space() {
  local available needed
  available=$(df -B1 --output=avail -- "$work" | tail -n 1)
  ((available >= stage_needed)) ||
    fail "$(fill '临时文件夹 {} 的可用空间不足：复制小文件需要 {} 字节。' "${TMPDIR:-/tmp}" "$stage_needed")"
  [[ $split_needed == true ]] || return 0
  needed=$((2 * file_sizes[install_wim] + (64 << 20)))
  ((available >= needed)) ||
    fail "$(fill '临时文件夹 {} 的可用空间不足：拆分 install.wim 需要 {} 字节。' "${TMPDIR:-/tmp}" "$needed")"
}

# The disk is opened once, read-only so that opening it creates and changes nothing, and locked for
# the rest of the run. Every tool from here on reaches it through this descriptor's name: what is
# written is what was checked and locked, and no path from the listing reaches a tool that would
# hand it to a shell (mtools expands its image name through /bin/sh).
target=
lock_target() {
  local descriptor
  if [[ -b $disk || -f $disk ]] && { exec {descriptor}<"$disk"; } 2>/dev/null; then
    flock -x -w "$LOCK_WAIT_S" "$descriptor" 2>/dev/null || fail '目标磁盘正被其他程序使用。'
    target=/proc/self/fd/$descriptor
  else
    fail '目标设备状态已改变。'
  fi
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
# ended, however it ended. It says nothing: its failures are the final flush's to report, and
# whatever it might say while it is stopped would land in the middle of another step's reason.
start_write_back() {
  local script=$$
  (
    exec {pause}<> <(:)
    while kill -0 "$script" 2>/dev/null; do
      local started=${EPOCHREALTIME/./}
      sync -- "$target" || true
      ((${EPOCHREALTIME/./} - started > WRITE_BACK_BUSY_US)) || read -r -t 0.1 -u "$pause" || true
    done
  ) 2>/dev/null &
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
    sector_size=$(blockdev --getss "$target")
    while IFS= read -r node; do
      [[ $node == "$disk" ]] || quietly wipefs -a -q -- "$node"
    done < <(lsblk -nrpo NAME -- "$disk")
  fi
  quietly wipefs -a -q -- "$target"
}

write_partition_table() {
  local table
  printf -v table 'label: gpt\nstart=%d, size=%d, type=%s' $((PARTITION_START / sector_size)) \
    $((partition_size / sector_size)) "$BASIC_DATA_TYPE"
  quietly sfdisk -q --no-reread --no-tell-kernel --wipe always --wipe-partitions always \
    -- "$target" <<<"$table"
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
  quietly mkfs.fat -F 32 -s "$per_cluster" "${geometry[@]}" -n "$LABEL" -I -S "$sector_size" \
    --offset "$start" -h "$start" -- "$target" \
    $((partition_size / sector_size * sector_size / 1024))
  volume=$target@@$PARTITION_START
}

# Every folder that holds one of the given files (indexes), parents before children, left in
# `folders`. Names that differ only in letter case were refused, so a folder is known by its name.
folders=()
declare -A known_folders=()
folders_of() {
  local i folder
  folders=()
  known_folders=()
  for i; do
    [[ ${file_paths[i]} == */* ]] || continue
    folder=${file_paths[i]%/*}
    [[ -n ${known_folders[$folder]-} ]] || add_folder "$folder"
  done
}
add_folder() {
  [[ $1 != */* ]] || [[ -n ${known_folders[${1%/*}]-} ]] || add_folder "${1%/*}"
  folders+=("$1")
  known_folders[$1]=1
}

# The files of a volume as mdir names them ("::/path"), sorted, without its folders; and paths
# named and sorted the same way.
files_on() {
  mdir -i "$1" -/ -b :: 2>/dev/null | sed '/\/$/d' | sort
}
as_listed() {
  printf '::/%s\n' "$@" | sort
}

# The volume's folders, made by one mmd.
make_folders() {
  folders_of "${copied[@]}"
  if ((${#folders[@]} > 0)); then quietly mmd -i "$volume" -D o -- "${folders[@]/#/::}"; fi
}

# 7-Zip extracts exactly the paths it is given (no wildcards, no recursion), in the ISO's order.
extract() {
  7zz x -so -bd -spd -r- "-t$iso_type" -- "$iso" "$@"
}
extract_into() {
  local into=$1
  shift
  extract "$@" >"$into"
}

# One run of small files: extracted together, copied into the volume by one recursive mtools run
# (each file then takes no process of its own), and removed again. Within a run the files reach
# the volume in the temporary folder's order rather than the ISO's; FAT keeps no order that
# anything reads.
copy_small_files() {
  local i paths=() stage=$work/stage
  for i; do paths+=("${file_paths[i]}"); done
  quietly 7zz x -bd -spd -r- -y "-t$iso_type" "-o$stage" -- "$iso" "${paths[@]}"
  copy_tree_into "$volume" "$stage"
  rm -rf -- "$stage"
}

# Everything in a folder, hidden entries included, into the root of a volume: one mtools run.
copy_tree_into() {
  local entry entries=()
  for entry in "$2"/* "$2"/.[!.]* "$2"/..?*; do
    [[ ! -e $entry ]] || entries+=("$entry")
  done
  quietly mcopy -s -i "$1" -D o -- "${entries[@]}" ::/
}

# A large file streams from 7-Zip into mtools: its bytes make one pass through a pipe and none
# through the temporary folder. When the copy fails, the side that failed says why.
copy_large_file() {
  local path=${file_paths[$1]}
  extract "$path" 2>"$work/read.said" | mcopy -i "$volume" -D o - "::$path" >"$work/said" 2>&1 &&
    return 0
  local codes=("${PIPESTATUS[@]}")
  if ((codes[1] != 0)); then cat -- "$work/said" >&2; else cat -- "$work/read.said" >&2; fi
  exit 1
}

# Every file as planned, into the volume: no copy of the ISO's content is kept anywhere, and
# install.wim is left to the split when it is too large.
copy_files() {
  local step indexes
  make_folders
  for step in "${plan[@]}"; do
    read -ra indexes <<<"${step#* }"
    case $step in
      small\ *) copy_small_files "${indexes[@]}" ;;
      large\ *) copy_large_file "${indexes[0]}" ;;
    esac
  done
}

split_parts=()
split_install_wim() {
  [[ $split_needed == true ]] || return 0
  local whole=$work/install.wim code=0
  quietly extract_into "$whole" "${file_paths[install_wim]}"
  mkdir -- "$work/parts"
  wimlib-imagex split "$whole" "$work/parts/install.swm" "$SPLIT_PART_MB" >"$work/said" 2>&1 ||
    code=$?
  if ((code != 0)); then
    cat -- "$work/said" >&2
    fail "wimlib-imagex 拆分失败：$code"
  fi
  rm -f -- "$whole"
  split_parts=("$work"/parts/*.swm)
  quietly mcopy -i "$volume" -D o -- "${split_parts[@]}" ::sources/
}

# mdir fails when any of the paths it is given is missing. Then every file must stand under the
# very name it has in the ISO, and none more: mtools stores a few names under another one that it
# can spell in the volume's code page, and writes one file over another that it takes for the same.
check_copy_complete() {
  mdir -i "$volume" -b ::sources/boot.wim ::efi/boot >/dev/null 2>&1 ||
    fail '写入后的安装文件不完整。'
  local i part expected=() on_volume wanted
  for i in "${copied[@]}"; do expected+=("${file_paths[i]}"); done
  for part in "${split_parts[@]}"; do expected+=("sources/${part##*/}"); done
  on_volume=$(files_on "$volume") || fail '写入后的安装文件不完整。'
  wanted=$(as_listed "${expected[@]}")
  [[ $on_volume == "$wanted" ]] || fail '写入后的安装文件不完整。'
}

flush_disk() {
  quietly sync -- "$target"
  if [[ -b $disk ]]; then
    # The kernel learns the new partition; the drive is written either way.
    blockdev --rereadpt "$target" 2>/dev/null || partx -u "$disk" 2>/dev/null || true
  fi
}

main() {
  require_tools
  start_work

  check_identity
  check_image_is_local_file
  check_image_not_on_target
  list_image
  check_names
  check_names_with_mtools
  check_windows_media
  check_large_files
  check_content_fits
  check_split_possible
  plan_copy
  check_temporary_space
  lock_target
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
