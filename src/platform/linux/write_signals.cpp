/*
 * Makes broken-pipe and oversize writes fail with an error instead of ending the process.
 */
#include "platform/write_signals.hpp"

#include <csignal>

namespace veldrin_desktop {

void ignore_write_signals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace veldrin_desktop
