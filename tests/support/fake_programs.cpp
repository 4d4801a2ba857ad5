/*
 * Installs one shell script under three program names, keeping its configuration and records in
 * files whose names start with "ps.". Each run saves its arguments NUL-separated and its
 * environment from /proc, adds one line to ps.calls, counts the lines to learn its run number,
 * blocks on a FIFO gate if one exists for that number, and then prints ps.err and ps.out and exits
 * with the code in ps.exit. The methods rewrite or read these files, so all state lives on disk
 * and const methods can change it.
 */
#include "support/fake_programs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/json_writer.hpp"

namespace veldrin_desktop::testing {

namespace {

// The run's number is its line in the call log (arguments with line breaks still make one line);
// a FIFO named ps.gate.N holds run N until the test opens it for writing.
constexpr const char* SCRIPT = R"(#!/bin/sh
dir=$(dirname "$0")
for a in "$@"; do printf '%s\0' "$a"; done > "$dir/ps.args"
cat /proc/$$/environ > "$dir/ps.env"
printf '%s' "$*" | tr '\n' ' ' >> "$dir/ps.calls"
echo >> "$dir/ps.calls"
run=$(wc -l < "$dir/ps.calls")
if [ -p "$dir/ps.gate.$run" ]; then cat "$dir/ps.gate.$run" > /dev/null; fi
cat "$dir/ps.err" >&2
cat "$dir/ps.out"
exit $(cat "$dir/ps.exit")
)";

}  // namespace

// own_ is declared before dir_, so the directory already exists when dir_ copies its path.
FakePrograms::FakePrograms() : own_(std::in_place), dir_(own_->path()) {
  install();
}

// Files go into the caller's directory, which must outlive this object; own_ stays empty.
FakePrograms::FakePrograms(const TempDir& dir) : dir_(dir.path()) {
  install();
}

void FakePrograms::install() const {
  // owner_all replaces the mode with read, write and execute for the owner only.
  for (const char* name : {"veldrin-disk-query", "powershell", "powershell.exe"}) {
    write_file(dir_ / name, SCRIPT);
    std::filesystem::permissions(dir_ / name, std::filesystem::perms::owner_all);
  }
  // An empty log makes the next run number 1; answer("") sets empty output, empty error text and
  // exit code 0.
  write_file(dir_ / "ps.calls", "");
  answer("");
}

void FakePrograms::answer(const std::string& stdout_text, int exit_code,
                          const std::string& stderr_text) const {
  write_file(dir_ / "ps.out", stdout_text);
  write_file(dir_ / "ps.err", stderr_text);
  write_file(dir_ / "ps.exit", std::to_string(exit_code));
}

void FakePrograms::list_one(const std::string& path, const std::string& model,
                            std::uint64_t size) const {
  answer(nlohmann::json{{"DeviceID", path}, {"Model", model}, {"Size", size}}.dump());
}

// Two devices give "[{...},{...}]" and none gives "[]"; the comma is added only once something
// follows the '['. Both end with CRLF.
void FakePrograms::lists(const std::vector<Device>& devices) const {
  std::string out = "[";
  for (const auto& device : devices) {
    if (out.size() > 1)
      out += ",";
    out += "{\"DeviceID\":";
    json_writer::append_string(out, device.path);
    out += ",\"Model\":";
    json_writer::append_string(out, device.name);
    out += ",\"Size\":" + std::to_string(device.size) + "}";
  }
  answer(out + "]\r\n");
}

int FakePrograms::calls() const {
  // Each run adds exactly one newline, because the script turns newlines inside arguments into
  // spaces.
  int lines = 0;
  for (char c : read_file(dir_ / "ps.calls"))
    lines += c == '\n';
  return lines;
}

std::string FakePrograms::last_args() const {
  // Each run overwrites this file, so only the latest run can be read.
  return read_file(dir_ / "ps.args");
}

std::string FakePrograms::last_environment() const {
  return read_file(dir_ / "ps.env");
}

void FakePrograms::close_gate(int run) const {
  auto gate = dir_ / ("ps.gate." + std::to_string(run));
  // mkfifo fails when the gate already exists, so closing the same run twice throws.
  if (mkfifo(gate.c_str(), 0600) != 0)
    throw std::runtime_error("mkfifo failed");
}

void FakePrograms::open_gate(int run) const {
  auto gate = dir_ / ("ps.gate." + std::to_string(run));
  // Waits (a bounded time) for the run to open its end, so it is sure to see the end of file.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    // A non-blocking open for writing fails until the run has opened its end for reading; up to
    // 2000 tries 10 ms apart give about 20 s. The gate is removed either way.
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
