#pragma once

// The program's environment, read and changed under one lock: the C library's setenv beside a
// reader on another thread may free what the reader walks, and a child started with
// posix_spawnp looks PATH up in our memory until its exec.

#include <mutex>
#include <optional>
#include <string>

#include "platform/outcome.hpp"

namespace veldrin_desktop {

Outcome<void> set_environment_variable(const std::string& name, const std::string& value);
Outcome<void> unset_environment_variable(const std::string& name);
// A copy of one variable's value; none when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

// Held by whoever reads `environ` directly, such as the process runner across its spawn.
std::unique_lock<std::mutex> lock_environment();

}  // namespace veldrin_desktop
