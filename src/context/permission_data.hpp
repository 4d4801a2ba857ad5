#pragma once

// The fixed data behind the permission manifests and the resolved table.

#include <string_view>
#include <vector>

namespace veldrin_desktop::permission_data {

struct CommandSetData {
  std::string_view manifest;              // "core:window"
  std::vector<std::string_view> granted;  // members of the default set, in its order
  std::vector<std::string_view> refused;  // defined, but in no default set
};

// The nine member sets, in manifest-name order.
const std::vector<CommandSetData>& command_sets();
// The default set of the manifest "core", in its own order.
const std::vector<std::string_view>& core_default_members();
// The 97 granted command keys, in ascending byte order.
const std::vector<std::string_view>& granted_keys();

}  // namespace veldrin_desktop::permission_data
