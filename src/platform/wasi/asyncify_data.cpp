// SPDX-License-Identifier: MIT
// Room for the call stack that a host unwinds out of the one read, when it
// suspends the module there with Asyncify to wait for input of its own.
#include <stddef.h>

namespace ghtitle::platform {

// The layout that asyncify_start_unwind and asyncify_start_rewind take: the
// next free byte, the end, then the saved frames.  Rewinding pops what
// unwinding pushed, so the header is right again after every round and a
// host needs nothing but the address.
struct asyncify_data {
    char* current;
    char* end;
    // The calls from _start down to the read save 32 bytes in this build;
    // the rest is room for a compiler that inlines less.
    char frames[1024];
};

// Asyncify reads the header as two 32-bit addresses, as pointers are here.
static_assert(sizeof(char*) == 4 && offsetof(asyncify_data, frames) == 8);

}  // namespace ghtitle::platform

extern "C" {
// Exported by the link as a global that holds this address.
constinit ghtitle::platform::asyncify_data ghtitle_asyncify_data{
    ghtitle_asyncify_data.frames,
    ghtitle_asyncify_data.frames + sizeof ghtitle_asyncify_data.frames,
    {}};
}
