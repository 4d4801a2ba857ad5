#pragma once

// Reading the disk query's standard output into the device list, apart from running the query,
// so that the reading can be tested and fuzzed on its own.

#include <string_view>
#include <vector>

#include "backend/device.hpp"
#include "platform/outcome.hpp"

namespace veldrin_desktop {

// The output of a query that exited 0: strict UTF-8, then one JSON value after trimming white
// space. Nothing at all, or null, is no disk; an array lists one item per element; any other
// value is the one item. Items that describe no usable disk are skipped. Fails with the UTF-8
// checker's or the JSON reader's own text.
Outcome<std::vector<Device>> parse_disk_list(std::string_view output);

}  // namespace veldrin_desktop
