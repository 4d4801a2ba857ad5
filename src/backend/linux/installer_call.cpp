#include "backend/installer_call.hpp"
#include "backend/disk_query_call.hpp"
#include "backend/installer.hpp"
#include "platform/file.hpp"
#include "platform/helper_program.hpp"
#include "platform/path.hpp"
#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

// A Linux disk has no number: the script works on the device node the listing gave. A user who
// may not write it learns why here, in the raw mode's words, before anything else is done.
Outcome<EnvironmentVariable> installer_target(std::string_view device_path) {
  if (!path_is_absolute(device_path))
    return fail(texts::ERR_INVALID_DISK_PATH);
  std::string path(device_path);
  if (auto writable = check_may_write(path); !writable)
    return fail(format_text(texts::ERR_DEVICE_OPEN, writable.error()));
  return EnvironmentVariable{"VELDRIN_DISK", std::move(path)};
}

// The script checks the target's identity with the same disk query that lists the devices; it
// gets the query's command line as its arguments.
InstallerCall installer_call() {
  const ChildCall query = disk_query_call();
  InstallerCall call{
      "bash", {"-c", std::string(INSTALLER_SCRIPT), "veldrin-installer", query.program}, {}};
  call.arguments.insert(call.arguments.end(), query.arguments.begin(), query.arguments.end());
  call.start_error = texts::ERR_BASH_START;
  // Ours, beside the disk query: one keeps what waits for the drive small, one reads the
  // written volume back, one reads a WIM part while wimlib writes it, and one writes the part's
  // header onto the volume once wimlib has.
  call.environment = {
      {"VELDRIN_WRITE_BACK", locate_helper_program("veldrin-write-back")},
      {"VELDRIN_VOLUME_FILES", locate_helper_program("veldrin-volume-files")},
      {"VELDRIN_FOLLOW_PART", locate_helper_program("veldrin-follow-part")},
      {"VELDRIN_VOLUME_HEAD", locate_helper_program("veldrin-volume-head")},
  };
  return call;
}

}  // namespace veldrin_desktop
