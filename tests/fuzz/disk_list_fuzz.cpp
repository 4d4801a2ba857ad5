// The disk query's output parser on any bytes: it never crashes, and every device it lists is
// written as JSON that reads back as the same device and matches itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "backend/disk_list_parser.hpp"
#include "platform/json_reader.hpp"

using namespace veldrin_desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto devices = parse_disk_list(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!devices) {
    if (devices.error().empty())
      std::abort();
    return 0;
  }
  for (const Device& device : *devices) {
    if (device.mounted || !device_matches(device, device.path, device.name, device.size))
      std::abort();
    std::string written;
    device_to_json(device, written);
    auto read = parse_json(written);
    if (!read || !read->is_object() || read->size() != 4 || (*read)["path"] != device.path ||
        (*read)["name"] != device.name || (*read)["size"] != device.size ||
        (*read)["mounted"] != false)
      std::abort();
  }
  return 0;
}
