// SPDX-License-Identifier: MIT
// The whole run of the title screen, from the arguments to the exit status.
#pragma once

namespace ghtitle {

// The first argument that skips the prompt and the wait, byte for byte:
// "-E", "-ex" and "/e" all mean wait.
inline constexpr char no_wait_switch[] = "-e";

// argv holds argc arguments, the program's name first.  Returns 0 when
// every text went out whole and 1 when any write failed.
int title_sequence(int argc, const char* const* argv);

}  // namespace ghtitle
