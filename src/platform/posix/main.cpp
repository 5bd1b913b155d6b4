// Start-up on POSIX systems: hands the arguments to the title sequence.
#include <signal.h>

#include "title_sequence.hpp"

int main(int argc, char** argv) {
    // A reader that has gone away must show as a failed write and an exit
    // status, not as a death by signal before the run is done.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    return ghtitle::title_sequence(argc, argv);
}
