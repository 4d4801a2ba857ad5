// veldrin-disk-query: prints the USB disks of this machine, read from sysfs, as compact JSON with
// the keys DeviceID (the device node), Model and Size: nothing when there is none, a bare object
// for one, an array for several. It takes no arguments and refuses any, so that a wrong command
// line never passes unnoticed.

#include <cstdio>
#include <cstdlib>

#include "disk_query/usb_disks.hpp"

int main(int argc, char** argv) {
  using namespace veldrin_desktop;
  if (argc != 1) {
    std::fprintf(stderr, "%s: takes no arguments; it prints the USB disks as JSON\n", argv[0]);
    return 2;
  }
  const char* root = std::getenv("VELDRIN_SYSFS_ROOT");
  auto disks = disk_query::read_usb_disks(root ? root : "/sys");
  if (!disks) {
    // No list rather than an empty one: "no USB disk" would be a false answer.
    std::fprintf(stderr, "%s: %s\n", argv[0], disks.error().c_str());
    return 1;
  }
  const std::string json = disk_query::usb_disks_to_json(*disks);
  std::fwrite(json.data(), 1, json.size(), stdout);
  if (!json.empty())
    std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
