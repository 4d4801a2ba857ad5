#include "follow_part/read_at.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/system_error.hpp"

namespace veldrin_desktop::follow_part {

Outcome<std::size_t> read_at(int fd, const std::string& name, std::uint64_t at,
                             std::span<std::byte> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t count =
        ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(at + done));
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      return fail("cannot read " + name + " at byte " + std::to_string(at + done) + ": " +
                  last_system_error_text());
    if (count == 0)
      break;
    done += static_cast<std::size_t>(count);
  }
  return done;
}

}  // namespace veldrin_desktop::follow_part
