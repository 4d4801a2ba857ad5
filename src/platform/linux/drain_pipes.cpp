#include "platform/linux/drain_pipes.hpp"

#include <poll.h>
#include <unistd.h>
#include <cerrno>

#include "platform/system_error.hpp"

namespace veldrin_desktop {

namespace {

// Milliseconds to the deadline for poll, rounded up so that a poll never wakes just before it;
// -1 without a deadline.
int poll_timeout(const DrainStop& stop) {
  if (!stop.deadline)
    return -1;
  const auto left = *stop.deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero())
    return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

Outcome<DrainEnd> drain_pipes(int first, int second, std::string& first_bytes,
                              std::string& second_bytes, const DrainStop& stop) {
  // poll skips negative descriptors, so an absent watched descriptor costs nothing.
  struct pollfd fds[3] = {{first, POLLIN, 0}, {second, POLLIN, 0}, {stop.watched, POLLIN, 0}};
  std::string* sinks[2] = {&first_bytes, &second_bytes};
  char buffer[65536];
  int open_ends = 2;
  while (open_ends > 0) {
    const int ready = ::poll(fds, 3, poll_timeout(stop));
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      return fail(last_system_error_text());
    }
    if (ready == 0 && stop.deadline && std::chrono::steady_clock::now() >= *stop.deadline)
      return DrainEnd::DeadlinePassed;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0)
        continue;
      const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[k]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0) {
        fds[k].fd = -1;
        --open_ends;
      } else if (errno != EINTR) {
        return fail(last_system_error_text());
      }
    }
    // What was ready in the outputs together with it has been read above.
    if (open_ends > 0 && fds[2].fd >= 0 && fds[2].revents != 0)
      return DrainEnd::WatchedReady;
  }
  return DrainEnd::BothEnded;
}

}  // namespace veldrin_desktop
