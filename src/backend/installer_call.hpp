#pragma once

// How this platform runs the installer script: the variable that names the target disk, taken
// from the device path, and the child program that runs the embedded script.

#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.hpp"
#include "platform/process.hpp"

namespace veldrin_desktop {

struct InstallerCall {
  std::string program;
  std::vector<std::string> arguments;
  // The job's text when the program cannot be started; "{}" is the system error text.
  std::string_view start_error;
  // Added after the script's four variables: where this platform's helper programs are.
  std::vector<EnvironmentVariable> environment = {};
};

// The script's variable for the target disk, or the text that refuses the device path. Nothing
// is started and nothing is sent when it fails.
Outcome<EnvironmentVariable> installer_target(std::string_view device_path);

InstallerCall installer_call();

}  // namespace veldrin_desktop
