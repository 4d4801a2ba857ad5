#pragma once

// How this platform asks for the list of USB disks: the child program and its arguments. Its
// answer is the same compact JSON everywhere (DeviceID, Model, Size).

#include <string>
#include <vector>

namespace veldrin_desktop {

struct ChildCall {
  std::string program;
  std::vector<std::string> arguments;
};

ChildCall disk_query_call();

}  // namespace veldrin_desktop
