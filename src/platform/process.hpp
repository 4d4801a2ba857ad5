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
  // The signal that ended the child, 0 when it exited: an exit code of 128 plus N may be either.
  int signal = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

using EnvironmentVariable = std::pair<std::string, std::string>;

struct ProcessOptions {
  // The child leads a process group of its own and gets, as descriptor 3, the read end of a pipe
  // whose write end only this program holds, until the child has been reaped: it reads end of
  // file once this program has ended, however it ended (SIGKILL included), so that the child can
  // end everything it started instead of leaving it running without its program.
  // Once the child has ended, however it ended, its whole group is killed before it is reaped:
  // nothing it started goes on with its work, and no process holding one of its outputs keeps
  // the call waiting (what is left in them is read for a moment more, not without end).
  bool tied_to_program = false;
};

// Starts `program` by bare name through PATH, each argument as one argument, with empty standard
// input, the program's own environment and working directory plus `added_environment` (in its
// order; an added name replaces an inherited one). Blocks until the child has ended and both
// outputs are read in full (a tied child's: see above). Fails when the child cannot be started (a
// name holding a NUL byte names no program) or its outputs, or the end of a tied child, cannot be
// watched (the child is then killed and reaped): the system error text.
Outcome<ProcessOutput> run_process(std::string_view program, const std::vector<std::string>& args,
                                   const std::vector<EnvironmentVariable>& added_environment = {},
                                   const ProcessOptions& options = {});

// The signal's usual name, such as "SIGKILL"; its number when it has none.
std::string signal_name(int signal);

}  // namespace veldrin_desktop
