// The Linux stand-in for Windows PowerShell: it answers the disk inventory query from sysfs and
// refuses everything else, so that a wrong command line never passes unnoticed.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "backend/device.hpp"
#include "standin/usb_disks.hpp"

int main(int argc, char** argv) {
  using namespace veldrin_desktop;
  if (argc == 4 && std::string_view(argv[1]) == "-NoProfile" &&
      std::string_view(argv[2]) == "-Command" && std::string_view(argv[3]) == LIST_DISKS_SCRIPT) {
    const char* root = std::getenv("VELDRIN_SYSFS_ROOT");
    const std::string json =
        standin::usb_disks_to_json(standin::read_usb_disks(root ? root : "/sys"));
    std::fwrite(json.data(), 1, json.size(), stdout);
    if (!json.empty())
      std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::cerr << "powershell (Veldrin stand-in): only the USB disk query is available on this "
               "system; it is called as: powershell -NoProfile -Command \""
            << LIST_DISKS_SCRIPT << "\"\n";
  return 1;
}
