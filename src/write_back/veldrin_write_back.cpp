// veldrin-write-back TARGET SCRIPT_PID [HIGH LOW]: keeps what the tools of the installer script
// have written to TARGET and what waits for the drive small, as the raw mode does, so that the
// final flush does not wait for gigabytes held in memory and the progress shown is what the drive
// has taken. At every reading of what waits (about every 10 ms, more often while the tools fill
// memory fast) it starts the write-back of whatever is dirty, and it stops (SIGSTOP) the tools of
// the script's process group that hold TARGET open for writing once more than HIGH bytes
// (32 MiB) wait, until fewer than LOW bytes (16 MiB) do. What has reached the drive leaves memory.
// It runs until the script SCRIPT_PID has ended or it gets SIGTERM, SIGINT or SIGHUP, then
// continues whatever it stopped and exits with 0.
//
// Where the kernel cannot tell what waits (cachestat, Linux 6.5 and later), it flushes TARGET
// again and again instead, at once after a flush that took over 50 ms, else after 0.1 s, and
// stops nothing.
//
// TARGET is opened for reading only and without a claim, so the tools still open the disk as
// they would without it. It says nothing unless its command line is wrong (exit code 2) or TARGET
// cannot be opened (1). It closes its standard output once it watches TARGET: whoever must not
// write before then reads it to its end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "platform/system_error.hpp"
#include "platform/text.hpp"
#include "write_back/descriptor.hpp"
#include "write_back/file_identity.hpp"
#include "write_back/pacing.hpp"
#include "write_back/page_cache.hpp"
#include "write_back/waiter.hpp"
#include "write_back/writer_control.hpp"

namespace {

using namespace veldrin_desktop;
using namespace veldrin_desktop::write_back;
using namespace std::chrono_literals;

// What may stay in memory of what is on the drive before it is let go.
constexpr std::uint64_t CLEAN_KEPT = 32 * MIB;

struct Arguments {
  const char* target = nullptr;
  pid_t script = 0;
  Limits limits;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  if (argc != 3 && argc != 5)
    return std::nullopt;
  Arguments arguments;
  arguments.target = argv[1];
  const auto script = parse_u32_decimal(argv[2]);
  if (!script || *script == 0 || *script > INT32_MAX)
    return std::nullopt;
  arguments.script = static_cast<pid_t>(*script);
  if (argc == 5) {
    const auto high = parse_u64_decimal(argv[3]);
    const auto low = parse_u64_decimal(argv[4]);
    if (!high || !low || *low > *high)
      return std::nullopt;
    arguments.limits = {*high, *low};
  }
  return arguments;
}

// Standard output stays open for nothing but this: /dev/null takes its place.
void say_ready() {
  const Descriptor nothing(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (nothing.valid())
    ::dup2(nothing.get(), STDOUT_FILENO);
}

Reading reading_of(const CacheState& state) {
  return {state.pending(), std::chrono::steady_clock::now()};
}

// Keeps what waits under the limits by stopping the script's writers until the end; false, with
// every writer continued, once the kernel cannot tell what waits.
bool pace_writers(int target, const Arguments& arguments, Waiter& waiter) {
  struct stat status {};
  // Watched before the first reading, so that no write falls between the two unseen.
  waiter.watch_writes(target);
  const auto first = read_cache_state(target);
  if (!first || ::fstat(target, &status) != 0)
    return false;
  WriteBackStarter starter(target);
  // Made after the starter, so that at the end the writers continue before it finishes a request.
  WriterControl writers(identity_of(status), ::getpgid(arguments.script),
                        {arguments.script, ::getpid()});
  Pacer pacer(arguments.limits, reading_of(*first));
  say_ready();
  Wait wait = pacer.next_wait(false);
  Wake wake;
  while ((wake = waiter.wait(wait.time, wait.until_write)) != Wake::ended) {
    const auto state = read_cache_state(target);
    if (!state)
      return false;
    if (state->dirty > 0 || state->clean() > CLEAN_KEPT)
      starter.request(state->clean() > CLEAN_KEPT);
    const Reading now = reading_of(*state);
    switch (pacer.step(now, writers.stopped(), wake == Wake::written)) {
      case Step::stop:
        writers.stop();
        break;
      case Step::resume:
        writers.resume();
        break;
      case Step::keep:
        // Ahead of need: a search costs milliseconds, in which a writer fills tens of MiB.
        if (state->dirty > 0 && !writers.stopped())
          writers.learn();
        break;
    }
    wait = pacer.next_wait(writers.stopped());
  }
  return true;
}

// What the script did before the helper: keeps the drive busy, though not what waits small.
void flush_repeatedly(int target, Waiter& waiter) {
  say_ready();
  Wake wake;
  do {
    const auto started = std::chrono::steady_clock::now();
    (void)::fsync(target);
    const auto rest = rest_after_flush(std::chrono::steady_clock::now() - started);
    wake = waiter.wait(rest, false);
  } while (wake != Wake::ended);
}

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::fprintf(stderr, "usage: %s TARGET SCRIPT_PID [HIGH_BYTES LOW_BYTES]\n", argv[0]);
    return 2;
  }
  // First, so that no thread started later takes an ending signal.
  Waiter waiter(arguments->script);
  const Descriptor target(::open(arguments->target, O_RDONLY | O_CLOEXEC));
  if (!target.valid()) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], arguments->target,
                 last_system_error_text().c_str());
    return 1;
  }
  if (!pace_writers(target.get(), *arguments, waiter))
    flush_repeatedly(target.get(), waiter);
  return 0;
}
