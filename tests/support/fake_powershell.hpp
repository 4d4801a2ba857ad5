#pragma once

// Fake `powershell` and `powershell.exe` programs in a directory of their own, to be put first on
// PATH. Each run appends one line to a call log, may wait at a gate, then prints the configured
// standard output and error and exits with the configured code. The configuration may change
// between runs.

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace veldrin_desktop::testing {

class FakePowershell {
 public:
  FakePowershell();

  const std::filesystem::path& dir() const { return dir_.path(); }

  // What the next runs print and exit with.
  void answer(const std::string& stdout_text, int exit_code = 0,
              const std::string& stderr_text = "");
  // A device listing of one disk with this DeviceID, Model and Size.
  void list_one(const std::string& path, const std::string& model, std::uint64_t size);

  // Runs so far.
  int calls() const;

  // Makes run number `run` (from 1) wait until `open_gate(run)`.
  void close_gate(int run);
  void open_gate(int run);

 private:
  TempDir dir_;
};

}  // namespace veldrin_desktop::testing
