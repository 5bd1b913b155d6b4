// libFuzzer target: any command tail splits without reading past its length
// byte or writing past the argument vector.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "command_tail.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte is the length byte.  Only as many bytes as it allows
    // (and the room holds) are given, so AddressSanitizer reports any read
    // beyond them.
    const std::size_t allowed =
        data[0] < ghtitle::dos::command_tail_room ? data[0] : ghtitle::dos::command_tail_room;
    if (size - 1 < allowed) {
        return 0;
    }
    std::vector<char> tail(1 + allowed);
    std::memcpy(tail.data(), data, 1 + allowed);

    ghtitle::dos::argument_vector out;
    ghtitle::dos::split_command_tail(tail.data(), out);
    if (out.count < 1 || out.vector[out.count] != nullptr) {
        __builtin_trap();
    }
    for (int i = 1; i < out.count; ++i) {
        // Every argument is a string inside the text and holds no separator
        // that quotes did not protect, so its length is at most the tail's.
        if (out.vector[i] < out.text || out.vector[i] >= out.text + sizeof out.text ||
            std::strlen(out.vector[i]) > allowed) {
            __builtin_trap();
        }
    }
    return 0;
}
