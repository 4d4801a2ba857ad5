/*
 * Guards every read and write of the process environment with one process-wide mutex.
 * lock_environment hands out that same lock to code that reads the environment table itself.
 */
#include "platform/environment.hpp"

#include <cstdlib>

#include "platform/system_error.hpp"

namespace veldrin_desktop {

namespace {

std::mutex& environment_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::unique_lock<std::mutex> lock_environment() {
  return std::unique_lock(environment_mutex());
}

Outcome<void> set_environment_variable(const std::string& name, const std::string& value) {
  auto lock = lock_environment();
  if (::setenv(name.c_str(), value.c_str(), 1) != 0)
    return fail(last_system_error_text());
  return {};
}

Outcome<void> unset_environment_variable(const std::string& name) {
  auto lock = lock_environment();
  if (::unsetenv(name.c_str()) != 0)
    return fail(last_system_error_text());
  return {};
}

std::optional<std::string> environment_variable(const std::string& name) {
  auto lock = lock_environment();
  const char* value = ::getenv(name.c_str());
  if (value == nullptr)
    return std::nullopt;
  // The text is copied while the lock is held, since a later setenv may replace or free the text
  // getenv pointed at.
  return std::string(value);
}

}  // namespace veldrin_desktop
