#pragma once

// Runs a child program to its end and hands back everything it said.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/outcome.hpp"

namespace veldrin_desktop {

struct ProcessOutput {
  // The exit code; a child ended by a signal reports 128 plus the signal number.
  int exit_code = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

using EnvironmentVariable = std::pair<std::string, std::string>;

struct ProcessOptions {
  // The child leads a process group of its own and gets, as descriptor 3, the read end of a pipe
  // whose write end only this program holds, until the child has been reaped: it reads end of
  // file once this program has ended, however it ended (SIGKILL included), so that the child can
  // end everything it started instead of leaving it running without its program.
  bool tied_to_program = false;
};

// Starts `program` by bare name through PATH, each argument as one argument, with empty standard
// input, the program's own environment and working directory plus `added_environment` (in its
// order; an added name replaces an inherited one). Blocks until the child has ended and both
// outputs are read in full. Fails when the child cannot be started (a name holding a NUL byte
// names no program) or its outputs cannot be read (the child is then killed and reaped): the
// system error text.
Outcome<ProcessOutput> run_process(std::string_view program, const std::vector<std::string>& args,
                                   const std::vector<EnvironmentVariable>& added_environment = {},
                                   const ProcessOptions& options = {});

}  // namespace veldrin_desktop
