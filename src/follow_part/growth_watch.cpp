#include "follow_part/growth_watch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/system_error.hpp"

namespace veldrin_desktop::follow_part {

namespace {

constexpr int SAFETY_NET_MS = 1000;

}  // namespace

Outcome<GrowthWatch> GrowthWatch::start(int part, int writer_pipe) {
  const int changes = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (changes < 0)
    return fail("cannot watch the part for writes: " + last_system_error_text());
  GrowthWatch watch(changes, writer_pipe);
  // Through this process's descriptor: the file watched is the one open, whatever its path names.
  const std::string path = "/proc/self/fd/" + std::to_string(part);
  if (::inotify_add_watch(changes, path.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB) < 0)
    return fail("cannot watch the part for writes: " + last_system_error_text());
  return watch;
}

GrowthWatch::GrowthWatch(GrowthWatch&& other) noexcept
    : changes_(std::exchange(other.changes_, -1)), writer_pipe_(other.writer_pipe_) {}

GrowthWatch::~GrowthWatch() {
  if (changes_ >= 0)
    ::close(changes_);
}

void GrowthWatch::forget_changes() const {
  alignas(inotify_event) char events[4096];
  while (::read(changes_, events, sizeof events) > 0) {
  }
}

bool GrowthWatch::writer_gone() const {
  // Nothing is ever written into the pipe; whatever is, is not for this program. A read that
  // fails other than by interruption leaves nothing more to wait for either.
  char ignored[64];
  const ssize_t count = ::read(writer_pipe_, ignored, sizeof ignored);
  return count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN);
}

Outcome<GrowthWatch::Wake> GrowthWatch::wait() {
  pollfd watched[2] = {{changes_, POLLIN, 0}, {writer_pipe_, POLLIN, 0}};
  const int ready = ::poll(watched, 2, SAFETY_NET_MS);
  if (ready < 0 && errno != EINTR)
    return fail("cannot wait for writes to the part: " + last_system_error_text());
  // Changes made meanwhile are seen by the look that follows; a later one wakes the next wait.
  forget_changes();
  const short writer = ready > 0 ? watched[1].revents : 0;
  if ((writer & (POLLHUP | POLLERR | POLLNVAL)) != 0 || ((writer & POLLIN) != 0 && writer_gone()))
    return Wake::writer_gone;
  return Wake::look_again;
}

}  // namespace veldrin_desktop::follow_part
