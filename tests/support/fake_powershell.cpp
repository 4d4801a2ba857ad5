#include "support/fake_powershell.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace veldrin_desktop::testing {

namespace {

// The run's number is its line in the call log; a FIFO named gate.N holds run N until the test
// opens it for writing.
constexpr const char* SCRIPT = R"(#!/bin/sh
dir=$(dirname "$0")
echo "$*" >> "$dir/calls.log"
run=$(wc -l < "$dir/calls.log")
if [ -p "$dir/gate.$run" ]; then cat "$dir/gate.$run" > /dev/null; fi
cat "$dir/stderr.txt" >&2
cat "$dir/stdout.txt"
exit $(cat "$dir/exit_code.txt")
)";

}  // namespace

FakePowershell::FakePowershell() {
  for (const char* name : {"powershell", "powershell.exe"}) {
    write_file(dir() / name, SCRIPT);
    std::filesystem::permissions(dir() / name, std::filesystem::perms::owner_all);
  }
  write_file(dir() / "calls.log", "");
  answer("");
}

void FakePowershell::answer(const std::string& stdout_text, int exit_code,
                            const std::string& stderr_text) {
  write_file(dir() / "stdout.txt", stdout_text);
  write_file(dir() / "stderr.txt", stderr_text);
  write_file(dir() / "exit_code.txt", std::to_string(exit_code));
}

void FakePowershell::list_one(const std::string& path, const std::string& model,
                              std::uint64_t size) {
  answer(nlohmann::json{{"DeviceID", path}, {"Model", model}, {"Size", size}}.dump());
}

int FakePowershell::calls() const {
  int lines = 0;
  for (char c : read_file(dir() / "calls.log"))
    lines += c == '\n';
  return lines;
}

void FakePowershell::close_gate(int run) {
  auto gate = dir() / ("gate." + std::to_string(run));
  if (mkfifo(gate.c_str(), 0600) != 0)
    throw std::runtime_error("mkfifo failed");
}

void FakePowershell::open_gate(int run) {
  auto gate = dir() / ("gate." + std::to_string(run));
  // Waits (a bounded time) for the run to open its end, so it is sure to see the end of file.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    int fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    usleep(10 * 1000);
  }
  std::filesystem::remove(gate);
}

}  // namespace veldrin_desktop::testing
