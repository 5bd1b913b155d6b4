// SPDX-License-Identifier: MIT
// Start-up on POSIX systems: hands the arguments to the title sequence.
#include <signal.h>

#include "title_sequence.hpp"

int main(int argc, char** argv) {
    // A reader that has gone away, or a file that has reached its size
    // limit, must show as a failed write and an exit status, not as a
    // death by signal before the run is done.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    constexpr int ignored[] = {SIGPIPE, SIGXFSZ};
    for (const int signal_number : ignored) {
        ::sigaction(signal_number, &ignore, nullptr);
    }
    return ghtitle::title_sequence(argc, argv);
}
