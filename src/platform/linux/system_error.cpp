#include "platform/system_error.hpp"

#include <cerrno>
#include <cstring>

#include "texts/format_text.hpp"

namespace veldrin_desktop {

std::string system_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r: thread-safe, and it may return a static text instead of filling buffer.
  std::string message = strerror_r(code, buffer, sizeof buffer);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
    message.pop_back();
  return format_text("{} (os error {})", message, code);
}

std::string last_system_error_text() {
  return system_error_text(errno);
}

}  // namespace veldrin_desktop
