#include "write_back/waiter.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace veldrin_desktop::write_back {

namespace {

int take_end_signals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int number : {SIGTERM, SIGINT, SIGHUP})
    sigaddset(&ending, number);
  ::sigprocmask(SIG_BLOCK, &ending, nullptr);
  // A shell starts a background command with SIGINT ignored; it is to end this one all the same.
  // Blocked first, so that none that comes meanwhile is lost.
  for (const int number : {SIGTERM, SIGINT, SIGHUP})
    std::signal(number, SIG_DFL);
  return ::signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
}

}  // namespace

Waiter::Waiter(pid_t script)
    : script_(script), signals_(take_end_signals()), script_handle_(script) {
  // A script that has already ended needs no helper.
  if (!script_handle_.valid() && errno == ESRCH)
    ended_ = true;
}

void Waiter::watch_writes(int fd) {
  Descriptor writes(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  // Through this process's descriptor: the inode watched is the one open, whatever the path.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (writes.valid() && ::inotify_add_watch(writes.get(), path.c_str(), IN_MODIFY) >= 0)
    writes_ = std::move(writes);
}

void Waiter::forget_writes() {
  alignas(inotify_event) char events[4096];
  while (::read(writes_.get(), events, sizeof events) > 0) {
  }
}

Wake Waiter::wait(std::chrono::microseconds time, bool until_write) {
  if (ended_)
    return Wake::ended;
  // A negative descriptor is passed over: the script without pidfds, writes when not asked for.
  pollfd watched[3] = {{signals_.get(), POLLIN, 0},
                       {script_handle_.descriptor(), POLLIN, 0},
                       {until_write ? writes_.get() : -1, POLLIN, 0}};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((time - seconds).count() * 1000)};
  const int ready = ::ppoll(watched, 3, &timeout, nullptr);
  if (ready > 0 && (watched[0].revents != 0 || watched[1].revents != 0))
    ended_ = true;
  else if (!script_handle_.valid() && ::kill(script_, 0) != 0 && errno == ESRCH)
    ended_ = true;
  if (ended_)
    return Wake::ended;
  // Writes made meanwhile are in the reading that follows; a later one is kept for the next wait.
  if (writes_.valid())
    forget_writes();
  return ready > 0 ? Wake::written : Wake::time_up;
}

}  // namespace veldrin_desktop::write_back
