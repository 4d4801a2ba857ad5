/*
 * Windows side of the installer call. It turns a physical-drive path into the disk number that
 * reaches the installer script through an environment variable. It also names the PowerShell
 * command that runs that script.
 */
#include "backend/installer_call.hpp"
#include "backend/installer.hpp"
#include "platform/text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

namespace {

constexpr std::string_view PHYSICAL_DRIVE_PREFIX = "\\\\.\\PHYSICALDRIVE";
constexpr std::string_view PHYSICAL_DRIVE_PREFIX_MIXED = "\\\\.\\PhysicalDrive";

}  // namespace

// The Storage cmdlets name a disk by its number, the decimal after the physical-drive prefix.
Outcome<EnvironmentVariable> installer_target(std::string_view device_path) {
  const std::size_t prefix_size = PHYSICAL_DRIVE_PREFIX.size();
  // Only these two capitalizations of the prefix are accepted; any other spelling, or a path
  // shorter than the prefix, is refused.
  if (device_path.size() < prefix_size ||
      (device_path.substr(0, prefix_size) != PHYSICAL_DRIVE_PREFIX &&
       device_path.substr(0, prefix_size) != PHYSICAL_DRIVE_PREFIX_MIXED)) {
    return fail(texts::ERR_INVALID_DISK_PATH);
  }
  // The rest after the prefix is parsed as a decimal number and written back with std::to_string,
  // so \\.\PhysicalDrive2 yields VELDRIN_DISK_NUMBER set to 2.
  auto number = parse_u32_decimal(device_path.substr(prefix_size));
  if (!number)
    return fail(texts::ERR_INVALID_DISK_NUMBER);
  return EnvironmentVariable{"VELDRIN_DISK_NUMBER", std::to_string(*number)};
}

InstallerCall installer_call() {
  return {"powershell.exe",
          {"-NoProfile", "-NonInteractive", "-Command", std::string(INSTALLER_SCRIPT)},
          texts::ERR_POWERSHELL_START};
}

}  // namespace veldrin_desktop
