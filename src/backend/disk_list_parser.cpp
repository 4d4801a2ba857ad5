#include "backend/disk_list_parser.hpp"

#include "platform/json_reader.hpp"
#include "platform/text.hpp"

namespace veldrin_desktop {

Outcome<std::vector<Device>> parse_disk_list(std::string_view output) {
  auto text = check_utf8(output);
  if (!text)
    return fail(std::move(text).error());

  std::vector<Device> devices;
  const std::string_view trimmed = trim_white_space(*text);
  if (trimmed.empty())
    return devices;  // no USB disk attached: the query prints nothing
  auto value = parse_json(trimmed);
  if (!value)
    return fail(std::move(value).error());

  auto take = [&](const nlohmann::json& item) {
    if (auto device = parse_device(item))
      devices.push_back(std::move(*device));
  };
  if (value->is_null())
    return devices;
  if (value->is_array()) {
    for (const auto& item : *value)
      take(item);
  } else {
    take(*value);  // a single disk comes as a bare object
  }
  return devices;
}

}  // namespace veldrin_desktop
