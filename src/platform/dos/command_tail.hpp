// Splits the MS-DOS command tail into an argument vector, as a C runtime would.
#pragma once

namespace ghtitle::dos {

// The tail after the length byte has room for 127 bytes.
inline constexpr unsigned short command_tail_room = 127;

struct argument_vector {
    int count;
    // The program's name, one argument for every two bytes at the most
    // ("a b c ..."), and the closing null pointer.
    const char* vector[1 + (command_tail_room + 1) / 2 + 1];
    // Each argument's bytes and its terminating NUL: never more than the
    // tail itself plus one, as quotes and separators make room for the NULs.
    char text[command_tail_room + 1];
};

// `tail` points at the length byte (offset 0x80 of the PSP); the text after
// it ends at a CR or after that many bytes, whichever comes first, and no
// byte beyond is read.  Blanks and tabs separate arguments; double quotes
// group blanks into an argument and are removed.  There are no escapes.
// DOS 2.0 tells a program nothing of its own name, so argv[0] is empty.
void split_command_tail(const char* tail, argument_vector& out);

}  // namespace ghtitle::dos
