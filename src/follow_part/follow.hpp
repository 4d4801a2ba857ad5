#pragma once

// Sending a part of a split WIM while wimlib still writes it. wimlib writes a part from its start
// to its end, a placeholder header first, and rewrites the header as its very last write; so what
// is read up to the end of the file is kept, and once the final header shows, the length seen
// after it is the part's whole length.

#include <string>

#include "platform/outcome.hpp"

namespace veldrin_desktop::follow_part {

// Writes to `output` every byte of the open `part` up to its final length as it is written, its
// header (the first 208 bytes) as zeros: the header is sent apart once the part is final. Returns
// once the whole part is written out and checked: the final header and length did not change
// while the rest was sent, nor did any byte sent before the header was final. Fails when the
// writer has gone (end of file or hang-up on `writer_pipe`) leaving the part unfinished, when the
// part shrinks or changes after being sent, or when it cannot be read or `output` written.
// `name` names the part in failures.
Outcome<void> follow_part(int part, const std::string& name, int writer_pipe, int output);

}  // namespace veldrin_desktop::follow_part
