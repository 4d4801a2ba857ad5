#pragma once

// The page's choice of device sent with start_job: an object with "path", "name" and "size", or
// an array of those three in that order.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/outcome.hpp"
#include "shell/shell.hpp"

namespace veldrin_desktop {

struct SelectedDevice {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
};

// "struct SelectedDevice": what type errors of "device" say was expected.
std::string describe_selected_device();

// Entries are visited in ascending key order, so a bad "name" is reported before a bad "path",
// and missing fields are reported in the order path, name, size.
Outcome<SelectedDevice> selected_device_from_object(const nlohmann::json& object);

Outcome<SelectedDevice> selected_device_from_array(const nlohmann::json& array);

// The argument `key` read as a SelectedDevice; the failure is the reason, not yet wrapped.
Outcome<SelectedDevice> read_selected_device(const shell::InvokeBody& body,
                                             std::string_view command, std::string_view key);

}  // namespace veldrin_desktop
