// SPDX-License-Identifier: MIT
// What the title sequence needs from the platform: declared here once and
// implemented under platform/, in the folder the build chooses.  The DOS
// build is the exception: it runs the sequence on the build machine
// against a recording platform and replays the record in assembly.
#pragma once

#include "screen_texts.hpp"

namespace ghtitle::platform {

// The wait is one read of this many bytes at the most, the size of the
// stream buffer that a C runtime's first read of a line fills.
inline constexpr unsigned short wait_read_size = 512;

// Writes the text to standard output whole, in the platform's text mode.
// Returns false when any of it could not be written.
bool write_text(screen_text text);

// Blocks for one read from standard input and discards what it brought.
// Data, end of input and a failed read all end the wait.
void wait_for_input();

}  // namespace ghtitle::platform
