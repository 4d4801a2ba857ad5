#pragma once

// Fake child programs, to be put first on PATH: the disk query `veldrin-disk-query`, and
// `powershell` and `powershell.exe` for the Windows forms. Each run appends one line to a call log,
// keeps its arguments and its environment exactly as it was given, may wait at a gate, then prints
// the configured standard output and error and exits with the configured code. The configuration
// may change between runs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backend/device.hpp"
#include "support/temp_dir.hpp"

namespace veldrin_desktop::testing {

class FakePrograms {
 public:
  // In a directory of its own.
  FakePrograms();
  // In the test's directory (which the test puts on PATH); its files there start with "ps.".
  explicit FakePrograms(const TempDir& dir);
  FakePrograms(const FakePrograms&) = delete;
  FakePrograms& operator=(const FakePrograms&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // What the next runs print and exit with.
  void answer(const std::string& stdout_text, int exit_code = 0,
              const std::string& stderr_text = "") const;
  // A device listing of one disk with this DeviceID, Model and Size, as a lone object.
  void list_one(const std::string& path, const std::string& model, std::uint64_t size) const;
  // The query's answer for these disks, as an array of one object each.
  void lists(const std::vector<Device>& devices) const;

  // Runs so far.
  int calls() const;
  // The last run's arguments, each ended by a NUL byte.
  std::string last_args() const;
  // The last run's environment as /proc gives it: NUL-ended entries in their order.
  std::string last_environment() const;

  // Makes run number `run` (from 1) wait until `open_gate(run)`.
  void close_gate(int run) const;
  void open_gate(int run) const;

 private:
  void install() const;

  std::optional<TempDir> own_;
  std::filesystem::path dir_;
};

}  // namespace veldrin_desktop::testing
