/*
 * Test helpers that start FOLLOW_PART_PROGRAM with chosen standard streams and collect what it
 * writes. FollowerProcess gives the child's stdout to a reader thread, which appends to sent_
 * under mutex_ and signals grown_ for each chunk and at the end. While output_held_ is set, the
 * thread does not read, so the child can be left blocked on a full pipe until release_output.
 * Stderr goes to an in-memory file that wait reads back after reaping the child and joining the
 * reader. start_holding starts a command with given descriptors placed from 3 up, and wait_exit
 * turns a wait status into an exit code or a negated signal.
 */
#include "follower_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

extern char** environ;

namespace veldrin_desktop::follow_part::testing {

namespace {

// The pointers point into args, so args must outlive the returned vector; exec needs the final
// null.
std::vector<char*> argv_of(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

class SpawnSetup {
 public:
  // In the child, SIGPIPE goes back to its default and no signal is blocked, so writing to a pipe
  // with no reader ends the child whatever this process does with those signals.
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  pid_t spawn(const std::vector<std::string>& args) {
    pid_t pid = -1;
    auto argv = argv_of(args);
    // posix_spawnp searches PATH for argv[0] and returns the error number rather than setting
    // errno.
    const int started = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    if (started != 0)
      throw std::runtime_error("cannot start " + args.front());
    return pid;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

}  // namespace

WriterPipe::WriterPipe() {
  int ends[2];
  // O_CLOEXEC keeps both ends out of spawned children unless a dup2 file action places one
  // deliberately.
  if (::pipe2(ends, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make a pipe");
  read_ = ends[0];
  write_ = ends[1];
}

WriterPipe::~WriterPipe() {
  ::close(read_);
  close_write_end();
}

void WriterPipe::close_write_end() {
  if (write_ >= 0)
    ::close(write_);
  // Set to -1 so a later call or the destructor does not close the descriptor twice.
  write_ = -1;
}

FollowerProcess::FollowerProcess(const std::vector<std::string>& args, int input, Options options) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make a pipe");
  error_file_ = ::memfd_create("follower errors", MFD_CLOEXEC);
  SpawnSetup setup;
  // With input_closed the child starts with no stdin at all; otherwise the given descriptor
  // becomes its stdin.
  if (options.input_closed)
    posix_spawn_file_actions_addclose(&setup.actions, STDIN_FILENO);
  else
    posix_spawn_file_actions_adddup2(&setup.actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, error_file_, STDERR_FILENO);
  std::vector<std::string> command = {FOLLOW_PART_PROGRAM};
  command.insert(command.end(), args.begin(), args.end());
  // Closing the only read end before the start means the child writes into a pipe with no reader.
  if (options.output_closed)
    ::close(output[0]);
  pid_ = setup.spawn(command);
  ::close(output[1]);
  output_held_ = options.output_held;
  if (options.output_closed) {
    output_ended_ = true;
  } else {
    output_ = output[0];
    reader_ = std::thread([this] { read_output(output_); });
  }
}

FollowerProcess::~FollowerProcess() {
  // pid_ is -1 after wait, so only a child that was never waited for is killed and reaped here.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A reader still held would wait forever, so it is released before the join.
  release_output();
  if (reader_.joinable())
    reader_.join();
  ::close(error_file_);
}

void FollowerProcess::read_output(int output) {
  {
    std::unique_lock lock(mutex_);
    grown_.wait(lock, [&] { return !output_held_; });
  }
  // Reads in 64 KiB chunks.
  std::string chunk(1 << 16, '\0');
  while (true) {
    const ssize_t count = ::read(output, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR)
      continue;
    std::lock_guard lock(mutex_);
    // Zero is end of file; any error other than EINTR also ends the output.
    if (count <= 0) {
      output_ended_ = true;
      grown_.notify_all();
      break;
    }
    sent_.append(chunk, 0, static_cast<std::size_t>(count));
    grown_.notify_all();
  }
  ::close(output);
}

std::size_t FollowerProcess::wait_for_output(std::size_t count) {
  std::unique_lock lock(mutex_);
  // Returns once at least count bytes arrived or the output ended, so after the end the result can
  // be less than count.
  grown_.wait(lock, [&] { return sent_.size() >= count || output_ended_; });
  return sent_.size();
}

void FollowerProcess::wait_for_held_output() const {
  // Waits without reading until data or a hang-up is pending, while the reader thread is still
  // held; the timeout is infinite.
  pollfd pending{output_, POLLIN, 0};
  while (::poll(&pending, 1, -1) < 0 && errno == EINTR) {
  }
}

void FollowerProcess::release_output() {
  std::lock_guard lock(mutex_);
  output_held_ = false;
  grown_.notify_all();
}

bool FollowerProcess::running() {
  siginfo_t info{};
  // WNOWAIT leaves the child waitable for wait(); si_pid stays 0 while it has not exited.
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

Ended FollowerProcess::wait() {
  release_output();
  Ended ended;
  // A negative status is a negated signal number: SIGKILL gives -9, so ended.signal becomes 9.
  const int status = wait_exit(pid_);
  pid_ = -1;
  if (status < 0)
    ended.signal = -status;
  else
    ended.exit_code = status;
  if (reader_.joinable())
    reader_.join();
  ended.output = std::move(sent_);
  char buffer[4096];
  ssize_t count;
  // The child's writes moved the shared file offset to the end, so pread with explicit offsets
  // from 0 reads the whole file.
  for (off_t at = 0; (count = ::pread(error_file_, buffer, sizeof buffer, at)) > 0; at += count)
    ended.error.append(buffer, static_cast<std::size_t>(count));
  return ended;
}

pid_t start_holding(const std::vector<std::string>& args, const std::vector<int>& held) {
  SpawnSetup setup;
  // The child's stdout is thrown away.
  posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Above every target first, so that placing one never overwrites another still to be placed.
  std::vector<int> lifted;
  for (const int fd : held)
    lifted.push_back(::fcntl(fd, F_DUPFD_CLOEXEC, 100));
  for (std::size_t index = 0; index < lifted.size(); ++index)
    posix_spawn_file_actions_adddup2(&setup.actions, lifted[index], static_cast<int>(3 + index));
  const pid_t pid = setup.spawn(args);
  // The child has its own copies by now, so the lifted ones are closed here.
  for (const int fd : lifted)
    ::close(fd);
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      throw std::runtime_error("cannot wait for a child");
  }
  // Exit 2 gives 2; death by SIGTERM gives -15.
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace veldrin_desktop::follow_part::testing
