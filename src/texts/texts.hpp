#pragma once

// Every text the native side shows or passes on, in one place. The page compares some of the
// status texts byte for byte, so none of them may be edited lightly.

#include <string_view>

namespace veldrin_desktop::texts {

// Job status texts.
inline constexpr std::string_view STATUS_INITIAL = "请选择镜像和目标设备。";
inline constexpr std::string_view STATUS_CHECKING = "正在检查设备……";
inline constexpr std::string_view STATUS_WRITING = "正在写入镜像，请勿拔出设备……";
inline constexpr std::string_view STATUS_FLUSHING = "镜像已写入，正在刷新 U 盘，请勿拔出……";
inline constexpr std::string_view STATUS_MAKING_INSTALLER = "正在挂载 ISO 并制作 UEFI 安装盘……";
inline constexpr std::string_view STATUS_DONE = "制作完成，请安全弹出设备。";

// Device discovery.
inline constexpr std::string_view ERR_CANNOT_RUN = "无法运行 {}: {}";
inline constexpr std::string_view ERR_PROGRAM_FAILED = "{} 失败: {}";

// The raw copy and its checks.
inline constexpr std::string_view ERR_IMAGE_UNREADABLE = "无法读取镜像: {}";
inline constexpr std::string_view ERR_IMAGE_EMPTY = "请选择非空镜像文件";
inline constexpr std::string_view ERR_DEVICE_TOO_SMALL = "目标磁盘容量小于镜像文件";
inline constexpr std::string_view ERR_DEVICE_CHANGED = "目标磁盘状态已改变，请刷新后重试";
inline constexpr std::string_view ERR_INSTALLER_NEEDS_ISO = "Windows 安装盘请选择 ISO 文件";
inline constexpr std::string_view ERR_IMAGE_OPEN = "无法打开镜像: {}";
inline constexpr std::string_view ERR_DEVICE_OPEN =
    "无法打开目标磁盘: {}。请检查管理员权限并卸载目标卷。";
inline constexpr std::string_view ERR_READ = "读取失败: {}";
inline constexpr std::string_view ERR_WRITE = "写入失败（已写入 {} 字节）: {}";
inline constexpr std::string_view ERR_IMAGE_SIZE_CHANGED = "镜像大小在写入期间发生变化";
inline constexpr std::string_view ERR_FLUSH = "刷新磁盘失败: {}";
inline constexpr std::string_view ERR_WRITE_ZERO = "failed to write whole buffer";

// Job threads.
inline constexpr std::string_view ERR_JOB_ABORTED = "后台任务异常终止";

// The Windows installer maker, native side.
inline constexpr std::string_view ERR_INVALID_DISK_PATH = "无效磁盘路径";
inline constexpr std::string_view ERR_INVALID_DISK_NUMBER = "无效磁盘编号";
inline constexpr std::string_view ERR_POWERSHELL_START = "无法启动 PowerShell: {}";
inline constexpr std::string_view ERR_BASH_START = "无法启动 bash: {}";
inline constexpr std::string_view ERR_INSTALLER_FAILED = "安装盘制作失败：{} {}";

// Texts thrown by the installer script; the script carries them itself, these are for checking.
inline constexpr std::string_view PS_ERR_DISK_CHANGED_OR_SYSTEM =
    "目标设备已改变，或者是系统磁盘。";
inline constexpr std::string_view PS_ERR_IMAGE_NOT_ON_LOCAL_DRIVE = "镜像必须位于本地盘符上。";
inline constexpr std::string_view PS_ERR_IMAGE_ON_TARGET_DISK = "镜像文件位于目标磁盘上。";
inline constexpr std::string_view PS_ERR_IMAGE_ALREADY_MOUNTED = "镜像已挂载，请先卸载后重试。";
inline constexpr std::string_view PS_ERR_MOUNTED_ISO_UNREADABLE = "无法读取挂载后的 ISO。";
inline constexpr std::string_view PS_ERR_NOT_WINDOWS_MEDIA =
    "镜像缺少 Windows 安装文件或 UEFI 启动文件。";
inline constexpr std::string_view PS_ERR_FILE_TOO_LARGE = "FAT32 不支持此大文件：";
inline constexpr std::string_view PS_ERR_CONTENT_TOO_LARGE = "镜像内容超过可用 FAT32 分区空间。";
inline constexpr std::string_view PS_ERR_DISM_MISSING = "找不到 DISM。";
inline constexpr std::string_view PS_ERR_DISK_CHANGED_BEFORE_ERASE = "目标设备状态已改变。";
inline constexpr std::string_view PS_ERR_DISM_SPLIT_FAILED = "DISM 拆分失败：";
inline constexpr std::string_view PS_ERR_COPY_INCOMPLETE = "写入后的安装文件不完整。";
// Thrown only by the Linux form of the script, which splits with wimlib instead of DISM and
// unmounts the target itself. A text without placeholders is followed at once by the detail.
inline constexpr std::string_view PS_ERR_TOOL_MISSING = "找不到所需的程序：";
inline constexpr std::string_view PS_ERR_WIMLIB_MISSING = "找不到 wimlib-imagex。";
inline constexpr std::string_view PS_ERR_TEMP_SPACE_LOW =
    "临时文件夹 {} 的可用空间不足：拆分 install.wim 需要 {} 字节。";
inline constexpr std::string_view PS_ERR_UNMOUNT_FAILED = "无法卸载目标磁盘上的分区：";
inline constexpr std::string_view PS_ERR_WIMLIB_SPLIT_FAILED = "wimlib-imagex 拆分失败：";
// Also thrown by the Linux form alone: what would go wrong only after the erase is found before
// it, and a second job on a disk that is being written is refused.
inline constexpr std::string_view PS_ERR_NAME_NOT_FAT32 = "FAT32 无法保存此文件名：";
inline constexpr std::string_view PS_ERR_NAMES_COLLIDE = "这两个路径在 FAT32 上会重名：{} 与 {}";
inline constexpr std::string_view PS_ERR_STAGE_SPACE_LOW =
    "临时文件夹 {} 的可用空间不足：复制小文件需要 {} 字节。";
inline constexpr std::string_view PS_ERR_WIM_NOT_SPLITTABLE =
    "install.wim 不是完整的单个 WIM 文件，无法拆分。";
inline constexpr std::string_view PS_ERR_DISK_IN_USE = "目标磁盘正被其他程序使用。";
inline constexpr std::string_view PS_ERR_NOT_TIED = "安装脚本必须由 Veldrin 启动。";
inline constexpr std::string_view PS_ERR_EXPORT_SPACE_LOW =
    "临时文件夹 {} 的可用空间不足：导出并拆分 install.wim 需要 {} 字节。";
inline constexpr std::string_view PS_ERR_TEMP_FOLDER_NONE = "无法创建临时文件夹（已尝试：{}）。";
inline constexpr std::string_view PS_ERR_IMAGE_CHANGED = "镜像文件在制作期间被改动。";
inline constexpr std::string_view PS_ERR_NOT_PLAIN_FILE = "镜像中的链接或特殊文件无法写入 FAT32：";
inline constexpr std::string_view PS_ERR_NAME_NOT_EXTRACTABLE = "7-Zip 无法按原名读取此文件：";
inline constexpr std::string_view PS_ERR_COPY_DIFFERS = "写入后的文件与镜像不符：";
inline constexpr std::string_view PS_ERR_SPLIT_INCOMPLETE = "拆分后的 install.wim 分卷不完整。";
inline constexpr std::string_view PS_ERR_WIMLIB_EXPORT_FAILED = "wimlib-imagex 导出失败：";
// A tool failed: the step, the tool and its exit code, or the name of the signal that ended it.
inline constexpr std::string_view PS_ERR_TOOL_FAILED = "{}：{} 失败，退出码 {}。";
inline constexpr std::string_view PS_ERR_TOOL_KILLED = "{}：{} 被信号 {} 终止。";
// A command of the script failed where no step expected it: its line and exit code.
inline constexpr std::string_view PS_ERR_SCRIPT_FAILED = "安装脚本在第 {} 行意外结束，退出码 {}。";
inline constexpr std::string_view PS_ERR_IMAGE_UNREADABLE =
    "无法打开镜像: Permission denied (os error 13)";
// Not thrown by the script but added after what it said, when a signal ended it before it could
// say why; "{}" is the signal's name.
inline constexpr std::string_view PS_ERR_SCRIPT_KILLED = "安装脚本被信号 {} 终止。";

// Starting a job and reading the shared status.
inline constexpr std::string_view ERR_CONFIRMATION_INVALID = "确认信息无效";
inline constexpr std::string_view ERR_INVALID_MODE = "无效制作方式";
inline constexpr std::string_view ERR_STATE_UNAVAILABLE = "任务状态不可用";
inline constexpr std::string_view ERR_BUSY = "正在制作";

// Texts of the decoder and the JSON reader, passed on as they are.
inline constexpr std::string_view UTF8_INVALID_SEQUENCE =
    "invalid utf-8 sequence of {} bytes from index {}";
inline constexpr std::string_view UTF8_INCOMPLETE_SEQUENCE =
    "incomplete utf-8 byte sequence from index {}";
inline constexpr std::string_view JSON_ERROR_AT = "{} at line {} column {}";

// The command bridge: argument reasons and the shell's own rejections.
inline constexpr std::string_view ERR_INVALID_ARGS = "invalid args `{}` for command `{}`: {}";
inline constexpr std::string_view REASON_BYTES_PAYLOAD =
    "command {} expected a value for key {} but the IPC call used a bytes payload";
inline constexpr std::string_view REASON_MISSING_KEY = "command {} missing required key {}";
inline constexpr std::string_view REASON_INVALID_TYPE = "invalid type: {}, expected {}";
inline constexpr std::string_view REASON_INVALID_VALUE = "invalid value: {}, expected {}";
inline constexpr std::string_view REASON_INVALID_LENGTH = "invalid length {}, expected {}";
inline constexpr std::string_view REASON_MISSING_FIELD = "missing field `{}`";
// How the reasons name the value found and the value expected.
inline constexpr std::string_view FOUND_UNIT = "unit value";
inline constexpr std::string_view FOUND_BOOLEAN = "boolean `{}`";
inline constexpr std::string_view FOUND_INTEGER = "integer `{}`";
inline constexpr std::string_view FOUND_FLOAT = "floating point `{}`";
inline constexpr std::string_view FOUND_STRING = "string {}";
inline constexpr std::string_view FOUND_SEQUENCE = "sequence";
inline constexpr std::string_view FOUND_MAP = "map";
inline constexpr std::string_view FOUND_BYTES = "byte array";
inline constexpr std::string_view EXPECTED_STRING = "a string";
inline constexpr std::string_view EXPECTED_U64 = "u64";
inline constexpr std::string_view EXPECTED_SELECTED_DEVICE = "struct SelectedDevice";
inline constexpr std::string_view EXPECTED_SELECTED_DEVICE_ELEMENTS =
    "struct SelectedDevice with 3 elements";
inline constexpr std::string_view EXPECTED_FEWER_ELEMENTS = "fewer elements in array";
inline constexpr std::string_view ERR_COMMAND_NOT_ALLOWED = "Command {} not allowed by ACL";
inline constexpr std::string_view ERR_COMMAND_NOT_FOUND = "Command {} not found";

// The image picker's one filter.
inline constexpr std::string_view DIALOG_FILTER_DISK_IMAGES = "Disk images";

// Fatal start-up texts, printed to standard error.
inline constexpr std::string_view FATAL_CONTEXT_THREAD = "unable to create thread with 8MiB stack";
inline constexpr std::string_view FATAL_RUN = "failed to run desktop application";
inline constexpr std::string_view FATAL_STATE_TWICE =
    "state for type '{}' is already being managed";
inline constexpr std::string_view FATAL_STATE_MISSING = "state for type '{}' is not being managed";
inline constexpr std::string_view FATAL_CONTEXT_FAILED =
    "the generated application context failed during creation";
inline constexpr std::string_view FATAL_SPAWN_THREAD = "failed to spawn thread";

}  // namespace veldrin_desktop::texts
