// The command-tail splitter: plain C++, so the build machine can test it too.
#include "command_tail.hpp"

namespace ghtitle::dos {
namespace {

bool is_separator(char byte) { return byte == ' ' || byte == '\t'; }

}  // namespace

void split_command_tail(const char* tail, argument_vector& out) {
    // A length byte beyond the room would reach into the program itself.
    unsigned char length = static_cast<unsigned char>(*tail++);
    if (length > command_tail_room) {
        length = command_tail_room;
    }
    const char* end = tail;
    while (end != tail + length && *end != '\r') {
        ++end;
    }

    char* stored = out.text;
    int count = 0;
    out.vector[count++] = "";
    for (;;) {
        while (tail != end && is_separator(*tail)) {
            ++tail;
        }
        if (tail == end) {
            break;
        }
        out.vector[count++] = stored;
        // Inside quotes a blank is part of the argument; the quotes go.
        bool quoted = false;
        for (; tail != end && (quoted || !is_separator(*tail)); ++tail) {
            if (*tail == '"') {
                quoted = !quoted;
            } else {
                *stored++ = *tail;
            }
        }
        *stored++ = '\0';
    }
    out.vector[count] = nullptr;
    out.count = count;
}

}  // namespace ghtitle::dos
