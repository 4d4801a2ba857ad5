/*
 * Hands out lines from a buffer that keeps the bytes after the last newline between calls, and
 * reads more with poll and read until a newline comes, the deadline passes or the output ends. A
 * last piece with no newline is never returned.
 */
#include "support/line_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace veldrin_desktop::testing {

std::optional<std::string> LineReader::next(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return std::nullopt;
    pollfd ready{fd_, POLLIN, 0};
    // A poll timeout or error goes back to the top, where the deadline check ends the wait.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
      continue;
    char chunk[4096];
    ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace veldrin_desktop::testing
