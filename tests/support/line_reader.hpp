#pragma once

// Reads a child's output one line at a time, with a time limit for each line.

#include <chrono>
#include <optional>
#include <string>

namespace veldrin_desktop::testing {

class LineReader {
 public:
  // Reads from `fd`, which stays the caller's to close.
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its "\n"; none when no whole line came within `timeout` or the output
  // ended.
  std::optional<std::string> next(std::chrono::milliseconds timeout);

 private:
  int fd_;
  std::string buffered_;
};

}  // namespace veldrin_desktop::testing
