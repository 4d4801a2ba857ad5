/*
 * Names the Windows disk query: PowerShell runs the disk listing script without loading a profile.
 */
#include "backend/disk_query_call.hpp"
#include "backend/device.hpp"

namespace veldrin_desktop {

ChildCall disk_query_call() {
  return {"powershell", {"-NoProfile", "-Command", std::string(LIST_DISKS_SCRIPT)}};
}

}  // namespace veldrin_desktop
