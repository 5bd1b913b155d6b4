// SPDX-License-Identifier: MIT
// Start-up on Windows: sets up the console for the run and hands the
// arguments on, in UTF-8.
#include <windows.h>

#include "console.hpp"
#include "title_sequence.hpp"

namespace {

// The ANSI argv that the C runtime would make maps a character outside the
// code page to a look-alike, a fullwidth hyphen to '-' for one, so the
// arguments are taken as the UTF-16 they come in and passed on in UTF-8,
// where every character stays itself.  One block of the process heap
// holds the pointers and the bytes for the whole run; nullptr when the
// block cannot be had.
char** utf8_arguments(int argc, const wchar_t* const* wide) {
    const size_t pointers = static_cast<size_t>(argc + 1) * sizeof(char*);
    size_t bytes = pointers;
    for (int i = 0; i < argc; ++i) {
        const int size =
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        if (size <= 0) {
            return nullptr;
        }
        bytes += static_cast<size_t>(size);
    }
    auto** const arguments = static_cast<char**>(::HeapAlloc(::GetProcessHeap(), 0, bytes));
    if (arguments == nullptr) {
        return nullptr;
    }
    char* next = reinterpret_cast<char*>(arguments) + pointers;
    const char* const end = reinterpret_cast<char*>(arguments) + bytes;
    for (int i = 0; i < argc; ++i) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, next,
                                               static_cast<int>(end - next), nullptr, nullptr);
        if (size <= 0) {
            return nullptr;
        }
        arguments[i] = next;
        next += size;
    }
    arguments[argc] = nullptr;
    return arguments;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // As with the C runtime, which ends a process that has no room for its
    // arguments, there is no run without them.
    const char* const* const arguments = utf8_arguments(argc, argv);
    if (arguments == nullptr) {
        return 1;
    }
    ghtitle::platform::console::begin();
    const int status = ghtitle::title_sequence(argc, arguments);
    ghtitle::platform::console::end();
    return status;
}
