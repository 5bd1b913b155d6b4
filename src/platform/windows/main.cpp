// Start-up on Windows: lets the console interpret the screen's escape
// sequences for the length of the run, and hands the arguments on.
#include <windows.h>

#include "title_sequence.hpp"

namespace {

// The console's output mode as it was before the run.  Plain data, so
// nothing runs before main; set only once the mode has been changed.
HANDLE changed_console = nullptr;
DWORD previous_mode = 0;

void restore_output_mode() {
    if (changed_console != nullptr) {
        ::SetConsoleMode(changed_console, previous_mode);
    }
}

// Ctrl+C and the other console events end the process through the default
// handler as before; this one only puts the console's mode back first.
BOOL WINAPI restore_on_console_event(DWORD) {
    restore_output_mode();
    return FALSE;
}

// A console only interprets ECMA-48 sequences with this mode bit; a file
// or pipe gets the bytes as they are and is left alone.  A console too old
// for the bit refuses it and shows the sequences as characters.
void enable_escape_sequences() {
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(output, &mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        return;
    }
    if (!::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        return;
    }
    changed_console = output;
    previous_mode = mode;
    ::SetConsoleCtrlHandler(restore_on_console_event, TRUE);
}

}  // namespace

int main(int argc, char** argv) {
    enable_escape_sequences();
    const int status = ghtitle::title_sequence(argc, argv);
    restore_output_mode();
    return status;
}
