#include "backend/installer_call.hpp"
#include "backend/disk_query_call.hpp"
#include "backend/installer.hpp"
#include "platform/path.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

// A Linux disk has no number: the script works on the device node the listing gave.
Outcome<EnvironmentVariable> installer_target(std::string_view device_path) {
  if (!path_is_absolute(device_path))
    return fail(texts::ERR_INVALID_DISK_PATH);
  return EnvironmentVariable{"VELDRIN_DISK", std::string(device_path)};
}

// The script checks the target's identity with the same disk query that lists the devices; it
// gets the query's command line as its arguments.
InstallerCall installer_call() {
  const ChildCall query = disk_query_call();
  InstallerCall call{
      "bash", {"-c", std::string(INSTALLER_SCRIPT), "veldrin-installer", query.program}, {}};
  call.arguments.insert(call.arguments.end(), query.arguments.begin(), query.arguments.end());
  call.start_error = texts::ERR_BASH_START;
  return call;
}

}  // namespace veldrin_desktop
