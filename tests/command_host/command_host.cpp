// The windowless command host used by the tests: the program's own state, command handler and
// permission check behind the same AppCore as the window, driven by JSON lines on standard input
// (see host_request.hpp). Each answer is one line on standard output, in the order the answers
// are given: {"ok":ANSWER} with the answer's exact bytes, or {"err":TEXT}.
// At the end of the input it waits for every call to be answered and any job to end.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "backend/job_status.hpp"
#include "command_host/host_request.hpp"
#include "context/permissions.hpp"
#include "main/app_main.hpp"
#include "platform/json_writer.hpp"
#include "platform/write_signals.hpp"
#include "shell/app_core.hpp"
#include "shell/file_dialog.hpp"

namespace veldrin_desktop::host {

namespace {

// Everything the reading thread shares with the threads that answer calls and show dialogs.
class HostState {
 public:
  void write_answer(bool ok, const std::string& text) {
    std::string line = ok ? "{\"ok\":" + text : "{\"err\":";
    if (!ok)
      json_writer::append_string(line, text);
    line += "}\n";
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

  // Call bookkeeping: a call counts from its request until its answer.
  std::uint64_t begin_call() {
    std::lock_guard lock(mutex_);
    ++unanswered_;
    return ++last_call_;
  }
  void end_call(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    --unanswered_;
    if (id == awaited_pick_)
      awaited_pick_answered_ = true;
    changed_.notify_all();
  }
  void wait_all_answered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return unanswered_ == 0; });
  }

  // The dialog stand-in. A pick_image request offers its answer before the call, and the
  // reader waits until a dialog took it (or the call was answered without one, e.g. refused).
  // So each dialog gets the answer of its own request even when several are open at once.
  void offer(std::uint64_t call, DialogAnswer answer) {
    std::lock_guard lock(mutex_);
    offered_ = std::move(answer);
    awaited_pick_ = call;
    awaited_pick_answered_ = false;
  }
  void wait_taken() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !offered_ || awaited_pick_answered_; });
    offered_.reset();
    awaited_pick_ = 0;
  }
  std::optional<std::string> show_dialog() {
    DialogAnswer answer;
    {
      std::lock_guard lock(mutex_);
      if (offered_)
        answer = std::move(*offered_);
      offered_.reset();
      changed_.notify_all();
    }
    if (answer.fails)
      throw std::runtime_error("the dialog stand-in was told to fail");
    return answer.path;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t unanswered_ = 0;
  std::uint64_t last_call_ = 0;
  std::uint64_t awaited_pick_ = 0;  // the pick_image call whose answer is on offer
  bool awaited_pick_answered_ = false;
  std::optional<DialogAnswer> offered_;
};

int run_host() {
  static HostState host;  // outlives any late pool thread
  shell::set_dialog_provider(
      [](const std::vector<shell::FileFilter>&) { return host.show_dialog(); });

  shell::AppCore core(make_builder(), permission_table());
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos)
      continue;
    auto request = parse_host_request(line);
    if (!request) {
      host.write_answer(false, request.error());
      continue;
    }
    const bool picks = request->command == "pick_image";
    const std::uint64_t id = host.begin_call();
    if (picks)
      host.offer(id, request->dialog_answer);
    core.invoke(std::move(request->command), std::move(request->body), request->source,
                [id](bool ok, std::string text) {
                  host.write_answer(ok, text);
                  host.end_call(id);
                });
    if (picks)
      host.wait_taken();
  }

  host.wait_all_answered();
  // A job's supervisor holds a clone of the job handle until its very end.
  const JobHandle& job = shell::state_of<Shared>(core.state()).job;
  while (job.use_count() > 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}

}  // namespace

}  // namespace veldrin_desktop::host

int main() {
  veldrin_desktop::ignore_write_signals();
  return veldrin_desktop::host::run_host();
}
