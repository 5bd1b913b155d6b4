// The three MS-DOS 2.0 services the program uses, each one INT 21h call.
#pragma once

namespace ghtitle::dos {

inline constexpr unsigned short standard_input = 0;
inline constexpr unsigned short standard_output = 1;

// AH=40h.  DOS reports a full disk as a short count, not as an error, so
// only the whole count means every byte went out.
inline bool write_handle(unsigned short handle, const char* bytes, unsigned short size) {
    unsigned short written;
    bool failed;
    asm volatile("int $0x21"
                 : "=a"(written), "=@ccc"(failed)
                 : "a"(static_cast<unsigned short>(0x4000)), "b"(handle), "c"(size), "d"(bytes)
                 : "memory");
    return !failed && written == size;
}

// AH=3Fh.  On the console DOS returns once Enter ends the line; what the
// read brought, and whether it failed, does not matter to the caller.
inline void read_handle(unsigned short handle, char* buffer, unsigned short size) {
    unsigned short ignored;
    asm volatile("int $0x21"
                 : "=a"(ignored)
                 : "a"(static_cast<unsigned short>(0x3f00)), "b"(handle), "c"(size), "d"(buffer)
                 : "memory", "cc");
}

// AH=4Ch: the status becomes the batch file's errorlevel.
[[noreturn]] inline void end_program(unsigned char status) {
    asm volatile("int $0x21" : : "a"(static_cast<unsigned short>(0x4c00 | status)));
    __builtin_unreachable();
}

}  // namespace ghtitle::dos
