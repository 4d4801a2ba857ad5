/*
 * Starts test processes with fork and exec into one process group, whose leader is the first
 * process started. Before exec, each child joins the group and sets descriptor 3, its input and
 * its output, and it may also ignore SIGINT or lose cachestat through a seccomp filter. The parent
 * records each pid so that wait can reap it, and the destructor sends SIGKILL to the whole group
 * and reaps whatever is left, stopped members included.
 */
#include "process_group.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace veldrin_desktop::write_back::testing {

namespace {

#if defined(__x86_64__)
#define THIS_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define THIS_ARCH AUDIT_ARCH_AARCH64
#endif
// The system call number the seccomp filter below refuses.
constexpr unsigned CACHESTAT = 451;

// Only what is safe between fork and exec: system calls, no allocation.
[[noreturn]] void become(const Start& start, pid_t group, char* const* argv) {
  // For the first child `group` is 0, so it leads a group of its own pid.
  if (::setpgid(0, group) != 0)
    ::_exit(126);
  // dup2 onto itself would keep the close-on-exec flag.
  if (start.held >= 0 && (start.held == 3 ? ::fcntl(3, F_SETFD, 0) : ::dup2(start.held, 3)) < 0)
    ::_exit(126);
  if (start.input >= 0 && ::dup2(start.input, STDIN_FILENO) != STDIN_FILENO)
    ::_exit(126);
  // An ignored signal stays ignored across exec.
  if (start.interrupts_ignored)
    ::signal(SIGINT, SIG_IGN);
  // With no output given, standard output goes to /dev/null rather than the test's own.
  const int output = start.output >= 0 ? start.output : ::open("/dev/null", O_WRONLY);
  if (output < 0 || ::dup2(output, STDOUT_FILENO) != STDOUT_FILENO)
    ::_exit(126);
  if (start.without_cachestat) {
#ifdef THIS_ARCH
    // System calls from another architecture are let through, since their numbers differ; on this
    // one only cachestat fails, with ENOSYS, and every other call is allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, THIS_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, CACHESTAT, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without PR_SET_NO_NEW_PRIVS an unprivileged process cannot install a filter; 126 marks a
    // failed setup and 127 a failed exec.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(126);
#else
    ::_exit(126);
#endif
  }
  ::execvp(argv[0], argv);
  ::_exit(127);
}

}  // namespace

// A group_ of 0 means nothing was started.
ProcessGroup::~ProcessGroup() {
  if (group_ == 0)
    return;
  ::kill(-group_, SIGKILL);
  for (const pid_t pid : members_)
    ::waitpid(pid, nullptr, 0);
}

pid_t ProcessGroup::start(const Start& start) {
  // Built before fork, so the child needs no allocation.
  std::vector<char*> argv;
  for (const std::string& arg : start.args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0)
    become(start, group_, argv.data());
  // Set from both sides, so that the group is settled whichever runs first.
  if (group_ == 0)
    group_ = pid;
  ::setpgid(pid, group_);
  members_.push_back(pid);
  return pid;
}

std::optional<int> ProcessGroup::wait(pid_t pid, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // Dropped so that the destructor does not wait on a pid already reaped.
      std::erase(members_, pid);
      // A signal is returned negated, so SIGKILL gives -9.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold spaces or parentheses, so the last ')' is used, and the state letter
  // comes two characters after it: "123 (sleep) S ..." gives 'S'.
  const auto command_end = text.rfind(')');
  // A gone process leaves the text empty, which gives 0.
  if (command_end == std::string::npos || command_end + 2 >= text.size())
    return 0;
  return text[command_end + 2];
}

}  // namespace veldrin_desktop::write_back::testing
