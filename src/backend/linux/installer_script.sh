# Makes a UEFI installation drive from a Windows installation ISO: a GPT disk with one FAT32
# partition labelled WINSETUP that holds the ISO's files, install.wim split into parts when FAT32
# cannot hold it whole (exported first to a WIM without solid resources when it has them).
#
# Run as `bash -c SCRIPT veldrin-installer QUERY [QUERY-ARGUMENTS...]`, where QUERY is the disk
# query that lists the USB disks. Inputs: VELDRIN_ISO (absolute), VELDRIN_DISK (the device path as
# listed), VELDRIN_DISK_SIZE and VELDRIN_DISK_MODEL (as listed), VELDRIN_WRITE_BACK and
# VELDRIN_VOLUME_FILES, VELDRIN_FOLLOW_PART and VELDRIN_VOLUME_HEAD (our helper programs), and
# descriptor 3, a pipe that reads end of file once the program that started the script has ended;
# the script leads a process group of its own.
# Exit code 0 on success; on failure the reason is the last line on standard error, after the
# failing tool's own words where a tool failed, and nothing else.
#
# Nothing is mounted: the ISO is read in place by 7-Zip, through one descriptor opened at the
# start, and the new volume is written through the whole-disk node by offset with mtools, so the
# same steps work on a regular file standing in for a disk. Nothing on the disk changes before
# `erase_disk`, and from just before it on the disk is held under an exclusive lock that every
# writer of this program honours, as udev does.

set -euo pipefail
# LOCK_BLOCK_DEVICE: util-linux tools would otherwise lock the disk themselves when the user's
# environment asks them to, and wait for ever on the lock this script holds.
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 LOCK_BLOCK_DEVICE=0
# A desktop session's PATH (Debian's for a user who is not root) lacks the system folders where
# wipefs, sfdisk and mkfs.fat live: they follow the user's own entries, for this script only.
export PATH=${PATH:+$PATH:}/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

readonly iso=$VELDRIN_ISO
readonly disk=$VELDRIN_DISK
readonly expected_size=$VELDRIN_DISK_SIZE
readonly expected_model=$VELDRIN_DISK_MODEL
readonly write_back=${VELDRIN_WRITE_BACK-}
readonly volume_files=${VELDRIN_VOLUME_FILES-}
readonly follow_part=${VELDRIN_FOLLOW_PART-}
readonly volume_head=${VELDRIN_VOLUME_HEAD-}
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
readonly WIM_MARGIN=$((64 << 20))   # the WIM's own tables and a file system's rounding
# An export of solid resources into LZX chunks grows the WIM by this much at most, in percent
# (measured: 149-153 % on four editions of system files, 1.7 GiB solid). A low LZX level comes
# within 3 % of the default's size in a third of its time; the export is bound by unpacking the
# solid source on one thread (about 30 s a GiB), not by the compression.
readonly EXPORT_GROWTH_PERCENT=170
readonly EXPORT_COMPRESSION=LZX:20
readonly LOCK_WAIT_S=2  # udev holds a shared lock for a moment while it probes
readonly NAME_UNITS_MAX=255 # UTF-16 code units in one FAT32 long name
# Windows refuses these in a name; mtools cannot write a character beyond U+FFFF faithfully.
readonly NAME_FORBIDDEN=$'[\x01-\x1f\x7f"*:<>?|\\\\\U10000-\U10FFFF]'
# Names Windows keeps for devices, with or without an extension: a file so named cannot be opened.
readonly DEVICE_NAME='@(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])'
readonly WIM_MAGIC=4d5357494d000000 # "MSWIM" and three zero bytes
readonly WIM_HEADER_BYTES=208
readonly SAID_LINE_BYTES=1024
readonly WORDS_END=$'\x1f'veldrin-words-end
readonly WIM_VERSION_SOLID=000e0000 # 0xE00, little-endian: the WIM holds solid resources
readonly LABEL=WINSETUP
readonly BASIC_DATA_TYPE=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
readonly SYSTEM_MOUNT_POINTS=(/ /boot /boot/efi /usr /var)
readonly TOOLS=(7zz jq lsblk findmnt wipefs sfdisk mkfs.fat mmd mcopy umount flock setsid)
shopt -s extglob

said_why=false
fail() {
  said_why=true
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

# Why a tool failed, in a line of ours after what it said: its words are kept in memory, never in
# the temporary folder, which may be the very thing that is full. Of its words the last few
# distinct lines are kept; mtools repeats itself for every file it could not write.
tool_failed() {
  local step=$1 tool=${2##*/} code=$3
  print_said "${4-}"
  local signal
  if ((code > 128)) && signal=$(kill -l "$((code - 128))" 2>/dev/null); then
    fail "$(fill '{}：{} 被信号 {} 终止。' "$step" "$tool" "SIG$signal")"
  fi
  fail "$(fill '{}：{} 失败，退出码 {}。' "$step" "$tool" "$code")"
}

print_said() {
  # Progress that a tool redraws with carriage returns counts as lines, and no line is long:
  # a failing job's words must fit the pipe that brings them back.
  if [[ -n $1 ]]; then
    printf '%s\n' "$1" | tr '\r' '\n' | uniq | tail -n 5 | cut -b "1-$SAID_LINE_BYTES" >&2
  fi
}

# Runs a tool whose routine output tells the user nothing (mkfs.fat's geometry warning, mtools'
# notes on a block device); when it fails, what it said and which step failed are the reason.
quietly() {
  local step=$1 said code=0
  shift
  said=$("$@" 2>&1) || code=$?
  ((code == 0)) || tool_failed "$step" "$1" "$code" "$said"
}

# The script's own processes other than itself: the tools of a step that failed, and the WIM's
# work beside the copy. Found by their process group, which is this script's.
kill_helpers() {
  local stat pid rest
  for stat in /proc/[0-9]*/stat; do
    pid=${stat#/proc/}
    pid=${pid%/stat}
    ((pid != $$)) || continue
    { read -r rest <"$stat"; } 2>/dev/null || continue
    rest=${rest##*) }
    read -r _ _ group _ <<<"$rest" || continue
    ((group != $$)) || kill -KILL "$pid" 2>/dev/null || true
  done
}

work=
watcher_pid=
write_back_pid=
wim_job_pid=
finish() {
  local code=$?
  # A command that failed where no step expected it still ends the job with a reason.
  if ((code != 0)) && [[ $said_why == false ]]; then
    printf '%s\n' "$(fill '安装脚本在第 {} 行意外结束，退出码 {}。' "$failed_line" "$code")" >&2
  fi
  stop_write_back
  if ((code != 0)) || [[ -n $wim_job_pid ]]; then kill_helpers; fi
  remove_work
  if [[ -n $watcher_pid ]]; then kill "$watcher_pid" 2>/dev/null || true; fi
}
failed_line=0
set -E
trap 'failed_line=$LINENO' ERR
trap finish EXIT
for signal in HUP INT TERM; do
  # shellcheck disable=SC2064 # the signal's name is meant to be fixed now
  trap "fail '安装脚本被信号 SIG$signal 终止。'" "$signal"
done

require_tools() {
  local tool
  for tool in "${TOOLS[@]}"; do
    command -v "$tool" >/dev/null || fail "找不到所需的程序：$tool"
  done
  require_ours "$write_back" veldrin-write-back
  require_ours "$volume_files" veldrin-volume-files
  require_ours "$follow_part" veldrin-follow-part
  require_ours "$volume_head" veldrin-volume-head
}
# A helper program of ours, given by its path, and the name it goes by.
require_ours() {
  [[ -n $1 ]] && command -v -- "$1" >/dev/null || fail "找不到所需的程序：$2"
}

# Where temporary files may go, in this order: the user's own choice, then the system's folder
# kept on disk, then the one that is often in memory. Each step takes the first that has room.
temp_candidates=()
for candidate in ${TMPDIR:+"$TMPDIR"} /var/tmp /tmp; do
  [[ " ${temp_candidates[*]} " == *" $candidate "* ]] || temp_candidates+=("$candidate")
done
looked_at() {
  local IFS=、
  printf '%s' "${temp_candidates[*]}"
}

# The temporary folder, and a watcher that outlives this script's process group: once the program
# that started the script has ended, however it ended (descriptor 3 then reads end of file), the
# watcher kills the whole group, stopped tools and tools that ignore SIGTERM included, and removes
# the folder and every other one this script made (listed in its file "also"). So no tool of a job
# goes on writing after its program, into the next job's volume.
start_work() {
  [[ -p /dev/fd/3 ]] || fail '安装脚本必须由 Veldrin 启动。'
  local candidate
  for candidate in "${temp_candidates[@]}"; do
    work=$(mktemp -d -p "$candidate" veldrin.XXXXXXXX 2>/dev/null) && break
    work=
  done
  [[ -n $work ]] || fail "$(fill '无法创建临时文件夹（已尝试：{}）。' "$(looked_at)")"
  : >"$work/also"
  setsid bash -c '
    read -r -u 3 _ || true
    kill -KILL -- "-$1" 2>/dev/null || true
    while IFS= read -r folder; do rm -rf -- "$folder"; done <"$2/also"
    rm -rf -- "$2"' veldrin-watcher "$$" "$work" </dev/null >/dev/null 2>&1 &
  watcher_pid=$!
  exec 3<&-
}
remove_work() {
  [[ -n $work ]] || return 0
  local folder
  while IFS= read -r folder; do rm -rf -- "$folder"; done <"$work/also" 2>/dev/null || true
  rm -rf -- "$work"
}

# A folder for a step that needs `bytes` of temporary space, in the first candidate that has them
# beside what earlier steps reserved on the same file system; with `disk` only a file system kept
# on disk is taken in a first pass, so that gigabytes do not wait in memory where a disk has room.
# The folder is left in `chosen`; nothing is chosen when no candidate has room.
declare -A reserved=()
chosen=
temp_folder_for() {
  local bytes=$1 prefer=$2 pass candidate type blocks block_size id available
  chosen=
  for pass in disk any; do
    [[ $pass == any || $prefer == disk ]] || continue
    for candidate in "${temp_candidates[@]}"; do
      read -r type blocks block_size id < <(stat -f -c '%T %a %S %i' -- "$candidate" 2>/dev/null) ||
        continue
      [[ $pass == any || ($type != tmpfs && $type != ramfs) ]] || continue
      available=$((blocks * block_size - ${reserved[$id]-0}))
      ((available >= bytes)) || continue
      if [[ $candidate -ef ${work%/*} ]]; then
        chosen=$(mktemp -d -p "$work" step.XXXXXXXX 2>/dev/null) || continue
      else
        chosen=$(mktemp -d -p "$candidate" veldrin.XXXXXXXX 2>/dev/null) || continue
        printf '%s\n' "$chosen" >>"$work/also"
      fi
      reserved[$id]=$((${reserved[$id]-0} + bytes))
      return 0
    done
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

# The ISO is opened once and read only through this descriptor, so that a file written or renamed
# into its path during the job is never mixed into the volume; what it was when opened is kept,
# and a change to it in place is found before the erase and again before the job says "done".
source_iso=
iso_state=
check_image_is_local_file() {
  local descriptor
  [[ -f $iso ]] || fail '镜像必须位于本地盘符上。'
  [[ -r $iso ]] || fail '无法打开镜像: Permission denied (os error 13)'
  { exec {descriptor}<"$iso"; } 2>/dev/null || fail '镜像必须位于本地盘符上。'
  source_iso=/proc/self/fd/$descriptor
  [[ -f $source_iso ]] || fail '镜像必须位于本地盘符上。'
  iso_state=$(image_state)
}
# Not its change time: that moves when the file is merely renamed away or unlinked, which leaves
# what the descriptor reads as it was.
image_state() {
  stat -L -c '%d:%i %s %.9Y' -- "$source_iso"
}
check_image_unchanged() {
  [[ $(image_state) == "$iso_state" ]] || fail '镜像文件在制作期间被改动。'
}

# Erasing the target must not destroy the image: the image is the target itself, or its file
# system lives on the target or one of its partitions.
check_image_not_on_target() {
  local on_target=false device numbers source
  if [[ $source_iso -ef $disk ]]; then
    on_target=true
  elif [[ -b $disk ]]; then
    device=$(stat -L -c '%Hd:%Ld' -- "$source_iso")
    numbers=$(lsblk -nro MAJ:MIN -- "$disk")
    grep -qxF -- "$device" <<<"$numbers" && on_target=true
    source=$(findmnt -flnv -o SOURCE --target "$iso" || true)
    [[ $source == /* ]] && names_target_node "$source" && on_target=true
  fi
  if [[ $on_target == true ]]; then fail '镜像文件位于目标磁盘上。'; fi
}

# 7-Zip reads the ISO in place; real Windows ISOs keep their files in UDF only, so UDF is tried
# before ISO 9660. The listing becomes lists of the files in the ISO's order with their sizes, of
# every entry, folders included, and of the links and special files that FAT32 cannot hold. 7-Zip
# lists a control character and the few characters no Linux tool can take in a name (such as ":"
# and "\") as "_", and extracts by that name too.
iso_type=
listed_paths=()
file_paths=()
file_sizes=()
list_image() {
  local type special
  for type in udf iso; do
    if 7zz l -slt -ba "-t$type" -- "$source_iso" 2>/dev/null |
      awk -v into="$work/listing" "$LISTING_FIELDS"; then
      iso_type=$type
      break
    fi
  done
  [[ -n $iso_type ]] || fail '无法读取挂载后的 ISO。'
  mapfile -t listed_paths <"$work/listing.listed"
  mapfile -t file_paths <"$work/listing.files"
  mapfile -t file_sizes <"$work/listing.sizes"
  special=$(head -n 1 -- "$work/listing.special")
  [[ -z $special ]] || fail "镜像中的链接或特殊文件无法写入 FAT32：/$special"
}
# Splits 7-Zip's long listing into lists of one line an entry, so that the shell reads a few files
# instead of looping over every line (a name holds no line break: 7-Zip lists it as "_"). A size
# stays the text it was: awk would print a number of ten digits in exponent form. Rock Ridge gives
# an entry's mode and link target; an entry that is neither a plain file nor a folder is special.
readonly LISTING_FIELDS='
  function entry() {
    if (path != "") {
      print path > (into ".listed")
      if (link != "" || (mode != "" && mode !~ /^[-d]/)) print path > (into ".special")
      if (folder == "-") {
        print path > (into ".files")
        print (size == "" ? "0" : size) > (into ".sizes")
      }
    }
    path = folder = size = mode = link = ""
  }
  BEGIN {
    split(".listed .files .sizes .special", lists, " ")
    for (i in lists) printf "" > (into lists[i])
  }
  /^Path = / { path = substr($0, 8) }
  /^Folder = / { folder = substr($0, 10) }
  /^Size = / { size = substr($0, 8) }
  /^Mode = / { mode = substr($0, 8) }
  /^Symbolic Link = / { link = substr($0, 17) }
  /^$/ { entry() }
  END { entry() }'

# 7-Zip must find every file again by the name it listed, as the copy asks for it; a name it lists
# under another spelling would arrive empty, with no error. Asked for all listed names at once,
# it must list exactly the same files.
check_names_extractable() {
  ((${#file_paths[@]} > 0)) || return 0
  printf '%s\n' "${file_paths[@]}" >"$work/wanted"
  local found missing
  7zz l -slt -ba -spd -r- -scsUTF-8 "-t$iso_type" "-i@$work/wanted" -- "$source_iso" \
    2>/dev/null | awk -v into="$work/found" "$LISTING_FIELDS" || true
  found=$(LC_ALL=C sort -- "$work/found.files" 2>/dev/null) || found=
  missing=$(LC_ALL=C comm -23 <(LC_ALL=C sort -- "$work/wanted") <(printf '%s\n' "$found") |
    sed -n 1p)
  [[ -z $missing ]] || fail "7-Zip 无法按原名读取此文件：/$missing"
}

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
  local name=${1##*/} stem
  stem=${name%%.*}
  # A character beyond U+FFFF is refused above, so characters count as UTF-16 code units here.
  if [[ $name == *$NAME_FORBIDDEN* || $name == *[.\ ] || ${#name} -gt NAME_UNITS_MAX ||
    ${stem^^} == $DEVICE_NAME ]]; then
    fail "FAT32 无法保存此文件名：/$1"
  fi
}

names_collide() {
  fail "$(fill '这两个路径在 FAT32 上会重名：{} 与 {}' "/$1" "/$2")"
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

# Only install.wim may reach the large-file limit; then it is split instead of copied. Its folder
# keeps the ISO's spelling on the volume.
install_wim=-1
split_needed=false
sources_folder=sources
check_large_files() {
  local i
  index_of sources/install.wim || true
  install_wim=$found
  if ((install_wim >= 0)); then sources_folder=${file_paths[install_wim]%/*}; fi
  for i in "${!file_paths[@]}"; do
    ((file_sizes[i] >= LARGE_FILE_LIMIT)) || continue
    ((i == install_wim)) || fail "FAT32 不支持此大文件：/${file_paths[i]}"
    split_needed=true
  done
}

# wimlib splits one whole WIM only, and none that holds solid resources (current media ship
# install.wim so); such a WIM is first exported into one without them. The header says which;
# only its first bytes are read: 7-Zip ends at the closed pipe.
inspect_install_wim() {
  [[ $split_needed == true ]] || return 0
  local header
  header=$(extract "${file_paths[install_wim]}" 2>/dev/null | head -c 48 | od -An -v -tx1 |
    tr -d ' \n') || true
  [[ ${header:0:16} == "$WIM_MAGIC" && ${header:84:4} == 0100 ]] ||
    fail 'install.wim 不是完整的单个 WIM 文件，无法拆分。'
  [[ ${header:24:8} != "$WIM_VERSION_SOLID" ]] || wim_export=true
}
wim_export=false

# What the volume will hold of install.wim, at most: itself, or its export.
wim_on_volume() {
  local size=${file_sizes[install_wim]}
  if [[ $wim_export == true ]]; then size=$((size * EXPORT_GROWTH_PERCENT / 100)); fi
  printf '%d' "$size"
}

check_split_possible() {
  [[ $split_needed == false ]] || command -v wimlib-imagex >/dev/null ||
    fail '找不到 wimlib-imagex。'
}

partition_size=0
check_content_fits() {
  local total=0 size
  for size in "${file_sizes[@]}"; do total=$((total + size)); done
  if [[ $split_needed == true ]]; then
    total=$((total - file_sizes[install_wim] + $(wim_on_volume)))
  fi
  partition_size=$((expected_size - END_RESERVE))
  ((partition_size < PARTITION_CAP)) || partition_size=$PARTITION_CAP
  ((total + HEADROOM <= partition_size)) || fail '镜像内容超过可用 FAT32 分区空间。'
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

# The temporary space of the two things that run side by side: each run of small files, and the
# work on install.wim (the whole WIM beside its parts; for an export, the WIM beside its export,
# then the export beside its parts). The WIM's work goes to a disk where one has room.
wim_work=
stage=
check_temporary_space() {
  local needed wanted exported
  if [[ $split_needed == true ]]; then
    wanted=${file_sizes[install_wim]}
    needed=$((2 * wanted))
    if [[ $wim_export == true ]]; then
      exported=$(wim_on_volume)
      needed=$((wanted + exported > 2 * exported ? wanted + exported : 2 * exported))
    fi
    needed=$((needed + WIM_MARGIN))
    temp_folder_for "$needed" disk
    wim_work=$chosen
    if [[ -z $wim_work ]]; then
      if [[ $wim_export == true ]]; then
        fail "$(fill '临时文件夹 {} 的可用空间不足：导出并拆分 install.wim 需要 {} 字节。' \
          "$(looked_at)" "$needed")"
      fi
      fail "$(fill '临时文件夹 {} 的可用空间不足：拆分 install.wim 需要 {} 字节。' \
        "$(looked_at)" "$needed")"
    fi
  fi
  ((stage_needed > 0)) || return 0
  temp_folder_for "$stage_needed" any
  stage=$chosen
  [[ -n $stage ]] ||
    fail "$(fill '临时文件夹 {} 的可用空间不足：复制小文件需要 {} 字节。' "$(looked_at)" "$stage_needed")"
}

# mtools writes a few names that FAT32 can hold under another one, which no rule of FAT32 foretells
# ("ǅ" only as the short name "d", "ı" and "İ" both as "i"), and it gives a long name a short one
# that depends on what the folder already holds, so that a literal short name later in the ISO
# can land on it. A trial volume in the temporary folder gets every file (empty) and every part
# of install.wim by the very steps and in the very order of the real copy; a file missing from
# its listing is refused here, before the erase.
check_names_with_mtools() {
  local trial=$work/trial.img descriptor
  # 64 MiB in 512-byte clusters: enough clusters to be FAT32, and room for every entry.
  quietly '检查文件名' mkfs.fat -C -F 32 -s 1 -S 512 -- "$trial" $((64 << 10))
  # Named through a descriptor, as the disk is: the temporary folder's path is the user's.
  exec {descriptor}<>"$trial"
  trial_run=true
  copy_into "/proc/self/fd/$descriptor@@0" '检查文件名'
  compare_volume "$(volume_listing "/proc/self/fd/$descriptor" 0 '检查文件名')" \
    "FAT32 无法保存此文件名：/"
  trial_run=false
  exec {descriptor}>&-
  rm -f -- "$trial"
  parts_copied=()
}
trial_run=false

# The disk is opened once, read-only so that opening it creates and changes nothing, and locked for
# the rest of the run. Every tool from here on reaches it through this descriptor's name: what is
# written is what was checked and locked, and no path from the listing reaches a tool that would
# hand it to a shell (mtools expands its image name through /bin/sh).
target=
target_descriptor=
lock_target() {
  if [[ -b $disk || -f $disk ]] && { exec {target_descriptor}<"$disk"; } 2>/dev/null; then
    flock -x -w "$LOCK_WAIT_S" "$target_descriptor" 2>/dev/null ||
      fail '目标磁盘正被其他程序使用。'
    target=/proc/self/fd/$target_descriptor
  else
    fail '目标设备状态已改变。'
  fi
}

check_identity_before_erase() {
  check_image_unchanged
  # install.wim's work that has already failed fails the job while the disk is still whole.
  if [[ -n $wim_job_pid ]]; then wait_for_wim_job / || true; fi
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
# otherwise the whole write-back would wait in memory for the final flush. Our helper holds back
# whatever writes the disk while too much waits (where the kernel cannot tell how much, it keeps
# the drive busy instead), and ends by itself when the script has ended.
start_write_back() {
  "$write_back" "$target" "$$" </dev/null >/dev/null 2>&1 &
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
      [[ $node == "$disk" ]] || quietly '擦除目标磁盘' wipefs -a -q -- "$node"
    done < <(lsblk -nrpo NAME -- "$disk")
  fi
  quietly '擦除目标磁盘' wipefs -a -q -- "$target"
}

write_partition_table() {
  local table
  printf -v table 'label: gpt\nstart=%d, size=%d, type=%s' $((PARTITION_START / sector_size)) \
    $((partition_size / sector_size)) "$BASIC_DATA_TYPE"
  quietly '写入分区表' sfdisk -q --no-reread --no-tell-kernel --wipe always \
    --wipe-partitions always -- "$target" <<<"$table"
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
  quietly '格式化 FAT32 分区' mkfs.fat -F 32 -s "$per_cluster" "${geometry[@]}" -n "$LABEL" -I \
    -S "$sector_size" --offset "$start" -h "$start" -- "$target" \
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

# 7-Zip extracts exactly the paths it is given (no wildcards, no recursion), in the ISO's order.
extract() {
  7zz x -so -bd -spd -r- "-t$iso_type" -- "$source_iso" "$@"
}

# Every file as planned into a volume, the real one or the trial: the trial's files are empty and
# nothing is read from the ISO for it. Then install.wim's parts, or a name for each that it may
# have, as they will follow in the same order.
copy_into() {
  local into=$1 step=$2 plan_step indexes
  folders_of "${copied[@]}"
  if [[ $split_needed == true && -z ${known_folders[$sources_folder]-} ]]; then
    add_folder "$sources_folder"
  fi
  if ((${#folders[@]} > 0)); then quietly "$step" mmd -i "$into" -D o -- "${folders[@]/#/::}"; fi
  for plan_step in "${plan[@]}"; do
    read -ra indexes <<<"${plan_step#* }"
    case $plan_step in
      small\ *) copy_small_files "$into" "$step" "${indexes[@]}" ;;
      large\ *) copy_large_file "$into" "$step" "${indexes[0]}" ;;
    esac
  done
  if [[ $trial_run == true && $split_needed == true ]]; then
    local parts=$work/parts number name
    mkdir -- "$parts"
    for ((number = 1; number <= $(wim_on_volume) / (SPLIT_PART_MB << 20) + 1; number++)); do
      name=$(part_name "$number")
      : >"$parts/$name"
      parts_copied+=("$sources_folder/$name")
    done
    name=${file_paths[install_wim]##*/}
    : >"$parts/$name"
    parts_copied+=("$sources_folder/$name")
    quietly "$step" mcopy -i "$into" -D o -- "$parts"/* "::$sources_folder/"
    rm -rf -- "$parts"
  fi
}

# One run of small files: extracted together, copied into the volume by one recursive mtools run
# (each file then takes no process of its own), and removed again. Within a run the files reach
# the volume in the temporary folder's order rather than the ISO's; FAT keeps no order that
# anything reads.
copy_small_files() {
  # The trial's files go through the same folder as the real ones: mtools takes them in the order
  # that folder's file system lists them.
  local into=$1 step=$2 i run=$stage/run
  shift 2
  mkdir -- "$run"
  if [[ $trial_run == true ]]; then
    folders_of "$@"
    if ((${#folders[@]} > 0)); then mkdir -p -- "${folders[@]/#/$run/}"; fi
    for i; do : >"$run/${file_paths[i]}"; done
  else
    for i; do printf '%s\n' "${file_paths[i]}"; done >"$work/wanted"
    quietly '读取镜像' 7zz x -bd -spd -r- -y -scsUTF-8 "-t$iso_type" "-o$run" "-i@$work/wanted" \
      -- "$source_iso"
  fi
  copy_tree_into "$into" "$step" "$run"
  rm -rf -- "$run"
}

# Everything in a folder, hidden entries included, into the root of a volume: one mtools run.
copy_tree_into() {
  local into=$1 step=$2 entry entries=()
  for entry in "$3"/* "$3"/.[!.]* "$3"/..?*; do
    [[ ! -e $entry ]] || entries+=("$entry")
  done
  quietly "$step" mcopy -s -i "$into" -D o -- "${entries[@]}" ::/
}

# A large file streams from 7-Zip into mtools: its bytes make one pass through a pipe and none
# through the temporary folder.
copy_large_file() {
  local into=$1 step=$2 path=${file_paths[$3]}
  if [[ $trial_run == true ]]; then
    quietly "$step" mcopy -i "$into" -D o - "::$path" </dev/null
    return 0
  fi
  stream_into "$into" "$path" 7zz extract "$path" && return 0
  # mtools failing is the copy's step; 7-Zip failing is reading the image.
  [[ $failed_tool == mcopy ]] || step='读取镜像'
  tool_failed "$step" "$failed_tool" "$failed_code" "$failed_said"
}

# What a command writes becomes one file of a volume (`path`); `tool` names the command. When the
# copy fails, the side that failed is left in `failed_tool`, with its exit code and its words, and
# the status is 1: mtools when it failed (the command then mostly lost its reader), else the tool.
failed_tool=
failed_code=0
failed_said=
stream_into() {
  local into=$1 path=$2 tool=$3 said codes
  shift 3
  said=$(
    "$@" 2>"$work/stream.said" | mcopy -i "$into" -D o - "::$path" 2>&1
    printf '\n%s' "${PIPESTATUS[*]}"
  )
  read -ra codes <<<"${said##*$'\n'}"
  said=${said%$'\n'*}
  ((codes[0] != 0 || codes[1] != 0)) || return 0
  if ((codes[1] != 0)); then
    failed_tool=mcopy failed_code=${codes[1]} failed_said=$said
  else
    failed_tool=$tool failed_code=${codes[0]}
    failed_said=$(cat -- "$work/stream.said" 2>/dev/null) || failed_said=
  fi
  return 1
}

# The name wimlib gives a part of a split WIM.
part_name() {
  if (($1 == 1)); then printf 'install.swm'; else printf 'install%d.swm' "$1"; fi
}

# install.wim's own work, beside the copy of the other files so that the drive never waits for
# it: extracted into the temporary folder, exported when it holds solid resources, and split into
# parts (or kept whole when an export fits FAT32). It begins as soon as its folder is chosen,
# before the last checks: it touches nothing but that folder, and a refusal ends it. Its words,
# when it fails, come back through a pipe of the script's: the temporary folder may be what is full.
# Another pipe tells the reader of a part being written that its writer is gone: only the work and
# its tools hold that pipe's writing end, so it reads end of file once they have all ended.
wim_report=
wim_alive=
start_wim_job() {
  [[ $split_needed == true ]] || return 0
  local both alive_end
  exec {wim_report}<> <(:)
  exec {both}<> <(:)
  exec {wim_alive}<"/proc/self/fd/$both" {alive_end}>"/proc/self/fd/$both" {both}<&-
  (
    trap - EXIT
    exec {wim_alive}<&-
    wim_job
  ) >/dev/null 2>&"$wim_report" &
  wim_job_pid=$!
  exec {alive_end}>&-
}
wim_job() {
  local whole=$wim_work/install.wim parts=$wim_work/parts said code=0 size
  mkdir -- "$parts"
  said=$(extract "${file_paths[install_wim]}" 2>&1 >"$whole") || code=$?
  ((code == 0)) || tool_failed '读取镜像' 7zz "$code" "$said"
  if [[ $wim_export == true ]]; then
    said=$(wimlib-imagex export "$whole" all "$wim_work/export.wim" \
      "--compress=$EXPORT_COMPRESSION" 2>&1) || code=$?
    if ((code != 0)); then
      print_said "$said"
      fail "wimlib-imagex 导出失败：$code"
    fi
    rm -f -- "$whole"
    whole=$wim_work/export.wim
  fi
  size=$(stat -c %s -- "$whole")
  if ((size < LARGE_FILE_LIMIT)); then
    mv -- "$whole" "$parts/whole.wim"
    return 0
  fi
  said=$(wimlib-imagex split "$whole" "$parts/install.swm" "$SPLIT_PART_MB" 2>&1) || code=$?
  if ((code != 0)); then
    print_said "$said"
    fail "wimlib-imagex 拆分失败：$code"
  fi
  rm -f -- "$whole"
}

# Waits until the WIM's work has ended (true) or `path` exists (false); a failed work ends the job
# with its words.
wim_job_ended=false
wait_for_wim_job() {
  local path=$1 line code=0
  while [[ $wim_job_ended == false ]]; do
    if ! kill -0 "$wim_job_pid" 2>/dev/null; then
      wait "$wim_job_pid" || code=$?
      wim_job_pid=
      wim_job_ended=true
      if ((code != 0)); then
        # Everything the work said is in the pipe by now; a line of ours marks its end.
        printf '%s\n' "$WORDS_END" >&"$wim_report"
        while read -r -u "$wim_report" line && [[ $line != "$WORDS_END" ]]; do
          printf '%s\n' "$line" >&2
        done
        said_why=true
        exit "$code"
      fi
      break
    fi
    [[ ! -e $path ]] || return 1
    read -r -t 0.1 -u "$wim_report" line && printf '%s\n' "$line" >&2
  done
  return 0
}

# Each part streams onto the volume while wimlib writes it, so that the drive never waits for a
# part to be complete, and leaves the temporary folder once copied. wimlib writes a part from its
# start to its end and then, last, its header: the stream carries zeros in the header's place, and
# once the part is complete its header is written over them. Before that, wimlib reads the header:
# every part must belong to one set, numbered in order, and the set must end with the number of
# parts it announces. What was copied is recorded with its size for the final comparison.
parts_copied=()
part_sizes=()
copy_wim_parts() {
  [[ $split_needed == true ]] || return 0
  local parts=$wim_work/parts number=1 name part header guid= total=0 part_guid part_number \
    part_total
  while :; do
    name=$(part_name "$number")
    part=$parts/$name
    wait_for_wim_job "$part" || true
    if [[ -e $parts/whole.wim ]]; then
      copy_wim_file "$parts/whole.wim" "${file_paths[install_wim]##*/}"
      return 0
    fi
    [[ -e $part ]] || break
    stream_into "$volume" "$sources_folder/$name" veldrin-follow-part \
      "$follow_part" "$part" <&"$wim_alive" || stream_failed
    header=$(wimlib-imagex info --header -- "$part" 2>/dev/null) || header=
    part_guid=$(sed -n 's/^GUID *= *//p' <<<"$header")
    part_number=$(sed -n 's/^Part Number *= *//p' <<<"$header")
    part_total=$(sed -n 's/^Total Parts *= *//p' <<<"$header")
    [[ -n $guid ]] || guid=$part_guid total=$part_total
    [[ -n $part_guid && $part_guid == "$guid" && $part_number == "$number" &&
      $part_total == "$total" ]] || fail '拆分后的 install.wim 分卷不完整。'
    head -c "$WIM_HEADER_BYTES" -- "$part" >"$work/header"
    quietly '复制文件' "$volume_head" "$target" "$PARTITION_START" "$sources_folder/$name" \
      "$work/header"
    copied_part "$part" "$name"
    number=$((number + 1))
  done
  ((total > 0 && number == total + 1)) || fail '拆分后的 install.wim 分卷不完整。'
}
# A part that did not reach the volume whole: when the WIM's work failed, its own words say why.
stream_failed() {
  local waited
  if [[ $failed_tool != mcopy ]]; then
    for ((waited = 0; waited < 20; waited++)); do
      kill -0 "$wim_job_pid" 2>/dev/null || break
      sleep 0.1
    done
    wait_for_wim_job / || true
  fi
  tool_failed '复制文件' "$failed_tool" "$failed_code" "$failed_said"
}
copy_wim_file() {
  quietly '复制文件' mcopy -i "$volume" -D o -- "$1" "::$sources_folder/$2"
  copied_part "$1" "$2"
}
copied_part() {
  part_sizes+=("$(stat -c %s -- "$1")")
  parts_copied+=("$sources_folder/$2")
  # Gigabytes that the temporary folder's disk is still writing take it seconds to delete: the
  # drive goes on with the next part meanwhile. Whatever is left, the end of the job removes.
  rm -f -- "$1" &
}

# The volume's files with their sizes, as the volume itself records them (`listing`: "SIZE<TAB>PATH"
# a line, folders with the size "-"), against what was copied: the ISO's files by the names and
# sizes it listed, and install.wim's parts as they left the temporary folder. The first path that
# differs in name or size is named; a trial volume's files are all empty.
compare_volume() {
  local listing=$1 reason=$2 i size on_volume wanted=() difference
  on_volume=$(awk -F '\t' '$1 != "-" { print $2 "\t" $1 }' <<<"$listing" | LC_ALL=C sort)
  for i in "${copied[@]}"; do
    size=${file_sizes[i]}
    [[ $trial_run == false ]] || size=0
    wanted+=("${file_paths[i]}"$'\t'"$size")
  done
  for i in "${!parts_copied[@]}"; do
    wanted+=("${parts_copied[i]}"$'\t'"${part_sizes[i]-0}")
  done
  wanted=$(printf '%s\n' "${wanted[@]}" | LC_ALL=C sort)
  [[ $on_volume == "$wanted" ]] && return 0
  # What is missing or differs first, then what is there but was never copied.
  difference=$({
    LC_ALL=C comm -23 <(printf '%s\n' "$wanted") <(printf '%s\n' "$on_volume")
    LC_ALL=C comm -13 <(printf '%s\n' "$wanted") <(printf '%s\n' "$on_volume")
  } | sed -n 1p | cut -f 1)
  fail "$reason$difference"
}

# The files of the volume at `offset` bytes into `image`, as our reader of FAT32 lists them.
volume_listing() {
  local said
  said=$("$volume_files" "$1" "$2" 2>&1) || tool_failed "$3" veldrin-volume-files "$?" "$said"
  printf '%s' "$said"
}

check_copy_complete() {
  local listing paths
  listing=$("$volume_files" "$target" "$PARTITION_START" 2>/dev/null) ||
    fail '写入后的安装文件不完整。'
  paths=$(cut -f 2- <<<"$listing")
  index_of sources/boot.wim
  grep -qixF -- "${file_paths[found]}" <<<"$paths" && grep -qixF -- efi/boot/ <<<"$paths" ||
    fail '写入后的安装文件不完整。'
  compare_volume "$listing" '写入后的文件与镜像不符：/'
  check_image_unchanged
}

flush_disk() {
  quietly '刷新磁盘' sync -- "$target"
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
  check_names_extractable
  check_windows_media
  check_large_files
  inspect_install_wim
  check_content_fits
  check_split_possible
  plan_copy
  check_temporary_space
  start_wim_job
  check_names_with_mtools
  lock_target
  check_identity_before_erase
  unmount_target

  erase_disk
  write_partition_table
  format_volume

  start_write_back
  copy_into "$volume" '复制文件'
  copy_wim_parts
  check_copy_complete
  stop_write_back
  flush_disk
}

main
