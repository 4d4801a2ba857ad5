// veldrin-follow-part PART: sends the part of a split WIM that wimlib is writing to PART while it
// is written, so that the windows mode copies it to the drive without waiting for the whole part.
// Standard output gets PART's bytes from its start to its final length, the first 208 (the WIM
// header, which is not final while the part is written) as zeros. The part is final once its
// header is wimlib's last one (see follow_part/wim_header.hpp); every byte sent before then is
// read again at the end and must be unchanged.
//
// Standard input is the read end of a pipe whose write end only the part's writer holds; it is
// never read for data. Its end of file or hang-up means the writer has gone.
//
// Exit code 0 once the whole part is written out and checked; 1 with one line on standard error
// that says why when the writer has gone leaving the part unfinished, the part shrinks or changes
// after it was sent, it cannot be read, or standard output cannot be written (a reader that has
// gone included); 2 for a wrong command line, or standard input or output not open.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "follow_part/follow.hpp"
#include "platform/helper_program.hpp"
#include "platform/system_error.hpp"
#include "platform/write_signals.hpp"

namespace {

using namespace veldrin_desktop;

constexpr const char* kProgram = "veldrin-follow-part";

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: %s PART < WRITER_PIPE > OUTPUT\n", kProgram);
    return 2;
  }
  // Else the part would be opened in their place, and watched or written as if it were them.
  if (!is_open(STDIN_FILENO) || !is_open(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: standard input and standard output must be open\n", kProgram);
    return 2;
  }
  ignore_write_signals();
  const std::string part = argv[1];
  const int descriptor = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
    return refuse(kProgram, "cannot open " + part + ": " + last_system_error_text());
  auto followed = follow_part::follow_part(descriptor, part, STDIN_FILENO, STDOUT_FILENO);
  if (!followed)
    return refuse(kProgram, followed.error());
  return 0;
}
