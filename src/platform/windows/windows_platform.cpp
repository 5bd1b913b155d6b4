// SPDX-License-Identifier: MIT
// Standard output and input through the Win32 standard handles, in text mode.
#include "platform.hpp"

#include <windows.h>

#include "console.hpp"
#include "platform/text_mode.hpp"

namespace ghtitle::platform {

bool write_text(screen_text text) {
    text_mode_bytes converted;
    to_text_mode(text, converted);
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const char* next = converted.bytes;
    DWORD left = converted.size;
    while (left > 0) {
        DWORD written = 0;
        // A call that succeeds with nothing written would repeat for ever,
        // so it counts as a failure like any other.
        if (!::WriteFile(output, next, left, &written, nullptr) || written == 0) {
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

void wait_for_input() {
    // One read of a whole line's worth, as a buffered stream would make it:
    // a console in line mode returns it when Enter is pressed, and whatever
    // else it brought is dropped with it.  The console's input mode is the
    // user's, so it is neither read nor changed.
    char discarded[wait_read_size];
    DWORD received = 0;
    const BOOL read = ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), discarded, sizeof discarded,
                                 &received, nullptr);
    if ((!read || received == 0) && console::break_key_pressed()) {
        // The break key ends the program during the wait, before the
        // notice; its handler is doing so on another thread right now.
        ::Sleep(INFINITE);
    }
}

}  // namespace ghtitle::platform
