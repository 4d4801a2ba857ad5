/*
 * Stops and continues the target's writers through two lists of process handles: known_ holds
 * writers found and still running, stopped_ those sent SIGSTOP. learn fills known_ ahead of need,
 * stop signals known_ before searching again, and resume moves every stopped handle back into
 * known_, so the next stop reaches them without a search.
 */
#include "write_back/writer_control.hpp"

#include <csignal>

#include "write_back/writers.hpp"

namespace veldrin_desktop::write_back {

namespace {

using namespace std::chrono_literals;

// With readings about every 10 ms, a learn that keeps finding nothing searches at most once in ten
// readings.
constexpr auto SEARCH_SPACING = 100ms;

}  // namespace

WriterControl::WriterControl(const FileIdentity& target, pid_t group, std::vector<pid_t> left_out)
    : target_(target), group_(group), left_out_(std::move(left_out)) {}

std::vector<pid_t> WriterControl::left_out_with(const std::vector<ProcessHandle>& stopped) const {
  std::vector<pid_t> left_out = left_out_;
  for (const auto* writers : {&stopped_, &stopped}) {
    for (const ProcessHandle& writer : *writers)
      left_out.push_back(writer.pid());
  }
  return left_out;
}

void WriterControl::learn() {
  std::erase_if(known_, [](const ProcessHandle& writer) { return writer.ended(); });
  const auto now = std::chrono::steady_clock::now();
  // stop also sets last_search_, so a learn right after a stop waits out the spacing.
  if (!known_.empty() || now - last_search_ < SEARCH_SPACING)
    return;
  last_search_ = now;
  known_ = find_writers(target_, group_, left_out_with({}));
}

void WriterControl::stop() {
  std::vector<ProcessHandle> known;
  for (ProcessHandle& writer : known_) {
    // One that has ended since is dropped.
    if (writer.signal(SIGSTOP))
      known.push_back(std::move(writer));
  }
  known_.clear();
  last_search_ = std::chrono::steady_clock::now();
  // Handles just stopped are left out, so no writer is found and stopped twice.
  for (ProcessHandle& writer : find_writers(target_, group_, left_out_with(known))) {
    if (writer.signal(SIGSTOP))
      stopped_.push_back(std::move(writer));
  }
  // Stopped, a process opens and closes nothing: the answer holds until it continues.
  for (ProcessHandle& writer : known) {
    if (holds_for_writing(writer.pid(), target_))
      stopped_.push_back(std::move(writer));
    else
      writer.signal(SIGCONT);
  }
}

void WriterControl::resume() {
  // One that has ended meanwhile gets nothing, whoever has its number now.
  for (ProcessHandle& writer : stopped_) {
    writer.signal(SIGCONT);
    known_.push_back(std::move(writer));
  }
  stopped_.clear();
}

}  // namespace veldrin_desktop::write_back
