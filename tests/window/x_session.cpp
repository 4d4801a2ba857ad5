/*
 * Runs helper processes for the window tests: a child with its standard input and output on pipes,
 * Xvfb on a free display, and a window manager's close request sent through Xlib. Child connects
 * the pipes in its constructor. Its output is read line by line through LineReader. running()
 * reaps the child without blocking and records its exit code, which wait_exit and the destructor
 * then rely on. VirtualDisplay owns a Child running Xvfb, and x() runs shell commands against that
 * display through run_text.
 */
#include "window/x_session.hpp"

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

extern char** environ;

namespace veldrin_desktop::testing {

using Clock = std::chrono::steady_clock;

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  int in[2], out[2];
  if (pipe(in) != 0)
    return;
  // On any early return pid_ stays -1, so started() is false and the other descriptors stay -1.
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, stdin becomes the read end of `in` and stdout the write end of `out`; the
  // parent's ends are closed there, so each pipe sees end-of-file once the parent or the child
  // lets go.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // The extra entries come first, and the inherited ones are appended from environ after them.
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e; ++e)
    env_text.emplace_back(*e);
  std::vector<char*> env, args;
  for (auto& e : env_text)
    env.push_back(e.data());
  env.push_back(nullptr);
  // The strings are copied because the exec calls need mutable char pointers, and a const string's
  // data() is const.
  std::vector<std::string> argv_copy(argv);
  for (auto& a : argv_copy)
    args.push_back(a.data());
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends so that reading from_ hits end-of-file when the child exits;
  // this runs even when the spawn failed.
  close(in[0]);
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
  output_ = LineReader(from_);
}

Child::~Child() {
  if (to_ >= 0)
    close(to_);
  if (from_ >= 0)
    close(from_);
  // Only a child not yet reaped by running() is signalled and waited for.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

void Child::send(const std::string& line) {
  std::string text = line + "\n";
  ssize_t ignored = write(to_, text.data(), text.size());
  (void)ignored;
}

std::optional<std::string> Child::line(std::chrono::milliseconds timeout) {
  return output_.next(timeout);
}

std::optional<std::string> Child::expect(const std::string& prefix,
                                         std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // Lines without the prefix are read and dropped, so a later expect can never see them.
  while (Clock::now() < deadline) {
    auto next =
        line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!next)
      return std::nullopt;
    if (next->starts_with(prefix))
      return next->substr(prefix.size());
  }
  return std::nullopt;
}

bool Child::running() {
  if (pid_ <= 0 || exited_)
    return false;
  int status = 0;
  // Any result other than pid_ counts as still running, including 0 for a live child.
  if (waitpid(pid_, &status, WNOHANG) != pid_)
    return true;
  exited_ = true;
  // A child ended by a signal, such as SIGTERM, gets -1.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (running()) {
    if (Clock::now() >= deadline)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Reached without exiting only when the child never started.
  if (!exited_)
    return std::nullopt;
  return exit_code_;
}

std::string run_text(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[512];
    while (std::size_t n = fread(chunk, 1, sizeof chunk, pipe))
      out.append(chunk, n);
    pclose(pipe);
  }
  // For example, "12345 \n" becomes "12345".
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

VirtualDisplay::VirtualDisplay() {
  // A display number nobody uses: no lock file and no socket.
  for (int n = 91; n < 160; ++n) {
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (std::filesystem::exists(lock) || std::filesystem::exists(socket))
      continue;
    name_ = ":" + std::to_string(n);
    xvfb_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", name_, "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
        std::vector<std::string>{});
    // Waits up to 100 × 50 ms, five seconds, for the socket, stopping early if Xvfb dies.
    for (int i = 0; i < 100 && !std::filesystem::exists(socket) && xvfb_->running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (std::filesystem::exists(socket) && xvfb_->running())
      return;
    // Another server took the number first, or this one failed: try the next.
    xvfb_.reset();
  }
}

std::string VirtualDisplay::x(const std::string& command) const {
  return run_text("DISPLAY=" + name_ + " " + command + " 2>/dev/null");
}

namespace {

// Xlib's default handler ends the process; a window already gone is the test's to report.
bool x_error_seen = false;
int note_x_error(Display*, XErrorEvent*) {
  x_error_seen = true;
  return 0;
}

}  // namespace

bool send_close_request(const std::string& display, unsigned long window) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection)
    return false;
  x_error_seen = false;
  auto* previous = XSetErrorHandler(note_x_error);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // XSync makes the round trip, so a missing window's error reaches note_x_error before the
  // handler is put back.
  XSendEvent(connection, window, False, NoEventMask, &event);
  XSync(connection, False);
  XSetErrorHandler(previous);
  XCloseDisplay(connection);
  return !x_error_seen;
}

}  // namespace veldrin_desktop::testing
