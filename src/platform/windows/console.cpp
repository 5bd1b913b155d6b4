// SPDX-License-Identifier: MIT
// The console's output mode and break key, for the length of one run.
#include "console.hpp"

#include <windows.h>

namespace ghtitle::platform::console {
namespace {

// Plain data, so that nothing runs before main.
HANDLE changed_output = nullptr;
DWORD previous_mode = 0;
HANDLE break_event = nullptr;

void restore_output_mode() {
    if (changed_output != nullptr) {
        ::SetConsoleMode(changed_output, previous_mode);
    }
}

// The console's default handling still ends the process (FALSE passes the
// event on); this only puts the mode back first and tells the wait.
BOOL WINAPI on_console_event(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && break_event != nullptr) {
        ::SetEvent(break_event);
    }
    restore_output_mode();
    return FALSE;
}

bool is_console(HANDLE handle, DWORD& mode) { return ::GetConsoleMode(handle, &mode) != 0; }

}  // namespace

void begin() {
    DWORD mode = 0;
    if (is_console(::GetStdHandle(STD_INPUT_HANDLE), mode)) {
        break_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ::SetConsoleCtrlHandler(on_console_event, TRUE);

    // A console interprets ECMA-48 sequences only with this mode bit; a
    // file or pipe gets the bytes as they are and is left alone.  A console
    // too old for the bit refuses it and shows the sequences as characters.
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!is_console(output, mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        return;
    }
    previous_mode = mode;
    if (::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        changed_output = output;
    }
}

void end() { restore_output_mode(); }

bool break_key_pressed() {
    // The break key cancels the read at once and runs the handlers on a
    // thread of their own, in no set order with the return of the read.
    // A console read that brought nothing for another reason (Ctrl+Z) is
    // rare enough that a short wait for the event costs nothing.
    constexpr DWORD handler_delay_ms = 500;
    return break_event != nullptr &&
           ::WaitForSingleObject(break_event, handler_delay_ms) == WAIT_OBJECT_0;
}

}  // namespace ghtitle::platform::console
