/*
 * Opens a pidfd for a process id, to signal that very process and to check without waiting whether
 * it has ended.
 */
#include "write_back/process_handle.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

namespace veldrin_desktop::write_back {

ProcessHandle::ProcessHandle(pid_t pid)
    : pid_(pid), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

bool ProcessHandle::signal(int number) const {
  return valid() && ::syscall(SYS_pidfd_send_signal, pidfd_.get(), number, nullptr, 0) == 0;
}

bool ProcessHandle::ended() const {
  pollfd watched{pidfd_.get(), POLLIN, 0};
  return !valid() || ::poll(&watched, 1, 0) > 0;
}

}  // namespace veldrin_desktop::write_back
