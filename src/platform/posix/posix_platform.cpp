// SPDX-License-Identifier: MIT
// Standard output and input through the POSIX descriptors, unbuffered.
#include "platform.hpp"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace ghtitle::platform {
namespace {

// A descriptor inherited in non-blocking mode must still behave as the
// blocking one the program expects, so EAGAIN waits instead of failing.
// Returns false when even waiting is impossible.
bool wait_until_ready(int descriptor, short events) {
    pollfd watched{descriptor, events, 0};
    while (::poll(&watched, 1, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool is_would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

bool write_text(screen_text text) {
    const char* next = text.bytes;
    size_t left = text.size;
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, next, left);
        if (written > 0) {
            next += written;
            left -= static_cast<size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && is_would_block(errno) &&
                   wait_until_ready(STDOUT_FILENO, POLLOUT)) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

void wait_for_input() {
    // One read of a whole line's worth, as a buffered stream would make it:
    // on a terminal in canonical mode it returns when Enter is pressed, and
    // whatever else it brought is dropped with it.
    char discarded[wait_read_size];
    while (::read(STDIN_FILENO, discarded, sizeof discarded) < 0) {
        if (errno == EINTR) {
            continue;
        }
        if (!is_would_block(errno) || !wait_until_ready(STDIN_FILENO, POLLIN)) {
            return;
        }
    }
}

}  // namespace ghtitle::platform
