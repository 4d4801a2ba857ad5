#pragma once

// Reading a child's two outputs to their ends.

#include <string>

#include "platform/outcome.hpp"

namespace veldrin_desktop {

// Reads both descriptors to their end together, so that a child filling one of them never waits
// for us while we wait on the other, appending what each gives to its text. A failing poll or
// read is the system error text: an error, never taken for the end of the output.
Outcome<void> drain_pipes(int first, int second, std::string& first_bytes,
                          std::string& second_bytes);

}  // namespace veldrin_desktop
