#pragma once

// The text of an operating-system error as users see it inside our messages.

#include <string>

namespace veldrin_desktop {

// "{message} (os error {code})", the message without trailing line breaks.
std::string system_error_text(int code);

// The text of the calling thread's current errno.
std::string last_system_error_text();

}  // namespace veldrin_desktop
