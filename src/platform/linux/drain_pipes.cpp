#include "platform/linux/drain_pipes.hpp"

#include <poll.h>
#include <unistd.h>
#include <cerrno>

#include "platform/system_error.hpp"

namespace veldrin_desktop {

Outcome<void> drain_pipes(int first, int second, std::string& first_bytes,
                          std::string& second_bytes) {
  struct pollfd fds[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
  std::string* sinks[2] = {&first_bytes, &second_bytes};
  char buffer[65536];
  int open_ends = 2;
  while (open_ends > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return fail(last_system_error_text());
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0)
        continue;
      const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[k]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0) {
        fds[k].fd = -1;  // poll skips negative descriptors
        --open_ends;
      } else if (errno != EINTR) {
        return fail(last_system_error_text());
      }
    }
  }
  return {};
}

}  // namespace veldrin_desktop
