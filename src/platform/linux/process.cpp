#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/environment.hpp"
#include "platform/linux/drain_pipes.hpp"
#include "platform/linux/initialised.hpp"
#include "platform/system_error.hpp"

extern char** environ;

namespace veldrin_desktop {

namespace {

class Pipe {
 public:
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  // Close-on-exec on both ends, so that children started by other threads never inherit them;
  // the child's dup2 onto 1 and 2 clears the flag on its own copies.
  int open() { return ::pipe2(ends_, O_CLOEXEC) == 0 ? 0 : errno; }
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  void close_read() { close_end(ends_[0]); }
  void close_write() { close_end(ends_[1]); }

 private:
  static void close_end(int& end) {
    if (end >= 0)
      ::close(end);
    end = -1;
  }
  int ends_[2] = {-1, -1};
};

constexpr int LIFELINE_DESCRIPTOR = 3;

// How long what is left in the outputs of a tied child may take once its group has been killed.
// The group's processes are gone within milliseconds; only a process that left the group and still
// holds an output could keep it open, and it must not keep the call waiting.
constexpr auto LEFTOVER_OUTPUT_WAIT = std::chrono::milliseconds(500);

using SpawnAttributes =
    Initialised<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;
using SpawnActions = Initialised<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                 ::posix_spawn_file_actions_destroy>;

std::string_view variable_name(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// The program's own environment with the added variables on top, in their order. Called under
// the environment lock.
std::vector<std::string> child_environment(const std::vector<EnvironmentVariable>& added) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  for (const auto& variable : added) {
    std::erase_if(entries,
                  [&](const std::string& e) { return variable_name(e) == variable.first; });
    entries.push_back(variable.first + "=" + variable.second);
  }
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The child's wait status, once it has been reaped.
Outcome<int> reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return fail(last_system_error_text());
  }
  return status;
}

// Reads both outputs to their end, then reaps the child.
Outcome<int> finish_untied(pid_t pid, Pipe& out, Pipe& err, ProcessOutput& output) {
  auto drained =
      drain_pipes(out.read_end(), err.read_end(), output.stdout_bytes, output.stderr_bytes);
  out.close_read();
  err.close_read();
  if (!drained) {
    // The output is lost; the child must not outlive the call, nor be waited for without end.
    ::kill(pid, SIGKILL);
  }
  auto status = reap(pid);
  if (!drained)
    return fail(std::move(drained).error());
  return status;
}

// Whatever of the child's group is left, a process it started that holds an output included,
// goes when the child ends, however it ended; reading the outputs to their end would otherwise
// wait for such a process for ever, and it would go on with the job after its program gave up.
Outcome<int> finish_tied(pid_t pid, Pipe& out, Pipe& err, Pipe& lifeline, ProcessOutput& output) {
  // Readable once the child has ended. Until it is reaped its pid, which is also its group's id,
  // names no other process and no other group.
  // Through syscall: some C libraries declare pidfd_open in a header without C linkage.
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
  Outcome<DrainEnd> drained =
      ended < 0 ? Outcome<DrainEnd>(fail(last_system_error_text()))
                : drain_pipes(out.read_end(), err.read_end(), output.stdout_bytes,
                              output.stderr_bytes, {.watched = ended, .deadline = std::nullopt});
  if (ended >= 0)
    ::close(ended);
  if (drained) {
    // Both outputs may have ended while the child goes on: it has to end by itself first.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR)
      continue;
  }
  ::kill(-pid, SIGKILL);
  auto status = reap(pid);
  // The child's own watcher, outside the group, may now end what the group left behind.
  lifeline.close_write();
  if (drained) {
    const auto deadline = std::chrono::steady_clock::now() + LEFTOVER_OUTPUT_WAIT;
    drained = drain_pipes(out.read_end(), err.read_end(), output.stdout_bytes, output.stderr_bytes,
                          {.watched = -1, .deadline = deadline});
  }
  out.close_read();
  err.close_read();
  if (!drained)
    return fail(std::move(drained).error());
  return status;
}

}  // namespace

Outcome<ProcessOutput> run_process(std::string_view program, const std::vector<std::string>& args,
                                   const std::vector<EnvironmentVariable>& added_environment,
                                   const ProcessOptions& options) {
  if (program.find('\0') != std::string_view::npos)
    return fail(system_error_text(ENOENT));  // exec would read only up to the NUL
  Pipe out;
  Pipe err;
  if (int code = out.open(); code != 0)
    return fail(system_error_text(code));
  if (int code = err.open(); code != 0)
    return fail(system_error_text(code));
  // Its write end stays ours alone (close-on-exec) and open until the child has been reaped.
  Pipe lifeline;
  if (options.tied_to_program) {
    if (int code = lifeline.open(); code != 0)
      return fail(system_error_text(code));
  }

  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), out.write_end(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), err.write_end(), STDERR_FILENO);
  if (options.tied_to_program) {
    ::posix_spawn_file_actions_adddup2(actions.get(), lifeline.read_end(), LIFELINE_DESCRIPTOR);
  }

  std::vector<std::string> argv_texts;
  argv_texts.emplace_back(program);
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers_to(argv_texts);

  // Signals we ignore for our own writes stay ignored across exec; the child gets its defaults.
  SpawnAttributes attributes;
  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  ::sigaddset(&defaults, SIGXFSZ);
  ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (options.tied_to_program) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(attributes.get(), 0);
  }
  ::posix_spawnattr_setflags(attributes.get(), flags);

  // setenv may move the environment's table, or an entry, while it is read: both here and in the
  // child, which shares our memory until its exec and looks PATH up there.
  auto environment_lock = lock_environment();
  std::vector<std::string> env_texts = child_environment(added_environment);
  std::vector<char*> envp = pointers_to(env_texts);
  pid_t pid = 0;
  // posix_spawnp reports its failure, a missing program included, as its return value.
  const int spawned = ::posix_spawnp(&pid, argv_texts.front().c_str(), actions.get(),
                                     attributes.get(), argv.data(), envp.data());
  environment_lock.unlock();
  if (spawned != 0)
    return fail(system_error_text(spawned));

  // Our copies of the write ends must go, or the reads below would never see the end.
  out.close_write();
  err.close_write();
  lifeline.close_read();

  ProcessOutput output;
  auto status = options.tied_to_program ? finish_tied(pid, out, err, lifeline, output)
                                        : finish_untied(pid, out, err, output);
  if (!status)
    return fail(std::move(status).error());
  if (WIFEXITED(*status)) {
    output.exit_code = WEXITSTATUS(*status);
  } else if (WIFSIGNALED(*status)) {
    output.signal = WTERMSIG(*status);
    output.exit_code = 128 + output.signal;
  }
  return output;
}

std::string signal_name(int signal) {
  const char* abbreviation = ::sigabbrev_np(signal);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation : std::to_string(signal);
}

}  // namespace veldrin_desktop
