#pragma once

// Write failures that arrive as signals. A pipe whose reader has gone (SIGPIPE) and a file-size
// limit (SIGXFSZ) would end the whole process in the middle of a job; ignored, they come back to
// the writer as errors (EPIPE, EFBIG) that it reports. Children started by the process runner get
// both back at their defaults.

namespace veldrin_desktop {

// Called once at start-up, before any thread is started.
void ignore_write_signals();

}  // namespace veldrin_desktop
