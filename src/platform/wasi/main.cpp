// SPDX-License-Identifier: MIT
// Start-up under WASI: hands the arguments to the title sequence.  WASI has
// no signals, so there is nothing to ignore before the run, as there is on
// POSIX: a failed write already comes back as an error.
#include "title_sequence.hpp"

int main(int argc, char** argv) { return ghtitle::title_sequence(argc, argv); }
