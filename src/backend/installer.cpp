#include "backend/installer.hpp"

#include <string>
#include <vector>

#include "platform/path.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

namespace {

constexpr std::string_view PHYSICAL_DRIVE_PREFIX = "\\\\.\\PHYSICALDRIVE";
constexpr std::string_view PHYSICAL_DRIVE_PREFIX_MIXED = "\\\\.\\PhysicalDrive";

}  // namespace

Outcome<void> make_windows_installer(const std::string& image, const Device& device,
                                     const JobSender& sender) {
  const std::string_view path = device.path;
  const std::size_t prefix_size = PHYSICAL_DRIVE_PREFIX.size();
  if (path.size() < prefix_size || (path.substr(0, prefix_size) != PHYSICAL_DRIVE_PREFIX &&
                                    path.substr(0, prefix_size) != PHYSICAL_DRIVE_PREFIX_MIXED)) {
    return fail(texts::ERR_INVALID_DISK_PATH);
  }
  auto number = parse_u32_decimal(path.substr(prefix_size));
  if (!number)
    return fail(texts::ERR_INVALID_DISK_NUMBER);

  std::string absolute_image = image;
  if (!path_is_absolute(image)) {
    auto cwd = current_directory();
    if (!cwd)
      return fail(std::move(cwd).error());
    absolute_image = path_join(*cwd, image);
  }

  (void)sender.send(Status{std::string(texts::STATUS_MAKING_INSTALLER)});

  auto run =
      run_process("powershell.exe",
                  {"-NoProfile", "-NonInteractive", "-Command", std::string(INSTALLER_SCRIPT)},
                  {
                      {"VELDRIN_ISO", absolute_image},
                      {"VELDRIN_DISK_NUMBER", std::to_string(*number)},
                      {"VELDRIN_DISK_SIZE", std::to_string(device.size)},
                      {"VELDRIN_DISK_MODEL", device.name},
                  });
  if (!run)
    return fail(format_text(texts::ERR_POWERSHELL_START, run.error()));
  if (run->exit_code != 0) {
    return fail(format_text(texts::ERR_INSTALLER_FAILED, decode_utf8_lossy(run->stdout_bytes),
                            decode_utf8_lossy(run->stderr_bytes)));
  }
  return {};
}

}  // namespace veldrin_desktop
