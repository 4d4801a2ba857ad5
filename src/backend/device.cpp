/*
 * Turns items of the disk query's JSON into Device values, tells whether a job's device is still
 * among those listed, and writes a device out as a JSON object. parse_device reads each item
 * through field and read_size, and device_still_listed applies device_matches to every listed
 * entry.
 */
#include "backend/device.hpp"

#include "platform/json_writer.hpp"
#include "platform/text.hpp"

namespace veldrin_desktop {

namespace {

// A missing key, or an item that is no object at all, reads as null.
const nlohmann::json& field(const nlohmann::json& item, const char* key) {
  // Static, so the reference returned for a missing key stays valid after the call.
  static const nlohmann::json null_value;
  if (!item.is_object())
    return null_value;
  auto found = item.find(key);
  return found == item.end() ? null_value : *found;
}

// Accepts an unsigned or non-negative signed integer, or a decimal string: -1 and 16.5 give
// nothing, while "16008609792" is handed to parse_u64_decimal.
std::optional<std::uint64_t> read_size(const nlohmann::json& size) {
  if (size.is_number_unsigned())
    return size.get<std::uint64_t>();
  // A non-negative value that the reader kept as a signed integer.
  if (size.is_number_integer()) {
    const auto value = size.get<std::int64_t>();
    if (value >= 0)
      return static_cast<std::uint64_t>(value);
    return std::nullopt;
  }
  if (size.is_string())
    return parse_u64_decimal(size.get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace

// Without a string DeviceID or a readable Size the item gives no device; a missing Model reads as
// "USB", and mounted is always false.
std::optional<Device> parse_device(const nlohmann::json& item) {
  const auto& id = field(item, "DeviceID");
  if (!id.is_string())
    return std::nullopt;
  Device device;
  device.path = id.get<std::string>();
  const auto& model = field(item, "Model");
  device.name = model.is_string() ? model.get<std::string>() : std::string("USB");
  auto size = read_size(field(item, "Size"));
  if (!size)
    return std::nullopt;
  device.size = *size;
  device.mounted = false;
  return device;
}

bool device_matches(const Device& listed, std::string_view path, std::string_view name,
                    std::uint64_t size) {
  // A mounted entry never matches, even with the same path, name and size.
  return listed.path == path && listed.name == name && listed.size == size && !listed.mounted;
}

void device_to_json(const Device& device, std::string& out) {
  out.append("{\"path\":");
  json_writer::append_string(out, device.path);
  out.append(",\"name\":");
  json_writer::append_string(out, device.name);
  out.append(",\"size\":");
  json_writer::append_u64(out, device.size);
  out.append(",\"mounted\":");
  json_writer::append_bool(out, device.mounted);
  out.push_back('}');
}

bool device_still_listed(const std::vector<Device>& devices, const Device& job_device) {
  for (const auto& listed : devices) {
    if (device_matches(listed, job_device.path, job_device.name, job_device.size))
      return true;
  }
  return false;
}

}  // namespace veldrin_desktop
