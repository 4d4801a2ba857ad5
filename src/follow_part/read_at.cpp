/*
 * Wraps the platform's read at an offset and builds the part's failure texts, so every error names
 * the part and, for reads, the byte offset.
 */
#include "follow_part/read_at.hpp"

#include "platform/file.hpp"

namespace veldrin_desktop::follow_part {

Outcome<std::size_t> read_at(int fd, const std::string& name, std::uint64_t at,
                             std::span<std::byte> into) {
  // A short count passes through; callers decide what it means.
  auto count = veldrin_desktop::read_at(fd, at, into);
  if (!count)
    return fail("cannot read " + name + " at byte " + std::to_string(at) + ": " + count.error());
  return count;
}

std::string shrank(const std::string& name, std::uint64_t size, std::uint64_t sent) {
  return name + " shrank to " + std::to_string(size) + " bytes after " + std::to_string(sent) +
         " of its bytes were sent";
}

}  // namespace veldrin_desktop::follow_part
