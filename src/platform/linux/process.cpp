#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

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

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

std::string_view variable_name(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// The program's own environment with the added variables on top, in their order.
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

// Reads both pipes to their end together, so that a child filling one of them never waits for us
// while we wait on the other.
void drain(Pipe& out, Pipe& err, std::string& out_bytes, std::string& err_bytes) {
  struct pollfd fds[2] = {{out.read_end(), POLLIN, 0}, {err.read_end(), POLLIN, 0}};
  std::string* sinks[2] = {&out_bytes, &err_bytes};
  char buffer[65536];
  int open_ends = 2;
  while (open_ends > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0)
        continue;
      const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[k]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[k].fd = -1;  // poll skips negative descriptors
        --open_ends;
      }
    }
  }
  out.close_read();
  err.close_read();
}

}  // namespace

Outcome<ProcessOutput> run_process(std::string_view program, const std::vector<std::string>& args,
                                   const std::vector<EnvironmentVariable>& added_environment) {
  Pipe out;
  Pipe err;
  if (int code = out.open(); code != 0)
    return fail(system_error_text(code));
  if (int code = err.open(); code != 0)
    return fail(system_error_text(code));

  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), out.write_end(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), err.write_end(), STDERR_FILENO);

  std::vector<std::string> argv_texts;
  argv_texts.emplace_back(program);
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = child_environment(added_environment);
  std::vector<char*> argv = pointers_to(argv_texts);
  std::vector<char*> envp = pointers_to(env_texts);

  pid_t pid = 0;
  // posix_spawnp reports its failure, a missing program included, as its return value.
  const int spawned = ::posix_spawnp(&pid, argv_texts.front().c_str(), actions.get(), nullptr,
                                     argv.data(), envp.data());
  if (spawned != 0)
    return fail(system_error_text(spawned));

  // Our copies of the write ends must go, or the reads below would never see the end.
  out.close_write();
  err.close_write();

  ProcessOutput output;
  drain(out, err, output.stdout_bytes, output.stderr_bytes);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return fail(last_system_error_text());
  }
  if (WIFEXITED(status)) {
    output.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    output.exit_code = 128 + WTERMSIG(status);
  }
  return output;
}

}  // namespace veldrin_desktop
