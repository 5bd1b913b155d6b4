// SPDX-License-Identifier: MIT
// Reports the console's output mode, so that tests can see what ghtitle.exe
// does to it; run with "clear" it first turns escape sequences off, with
// "watch" it waits up to a minute for another process to turn them on.
// Each report names the request, so that none is taken for another.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // The console itself, not standard output, so that a report can go to
    // a file: one written to the console beside the program's own writes
    // would be cut up by them.
    const HANDLE output =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    const char* request = argc > 1 ? argv[1] : "now";
    DWORD mode = 0;
    if (!::GetConsoleMode(output, &mode)) {
        std::puts("[not a console]");
        return 1;
    }
    if (std::strcmp(request, "clear") == 0) {
        mode &= ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        ::SetConsoleMode(output, mode);
    }
    for (int tries = 0; std::strcmp(request, "watch") == 0 && tries < 1200; ++tries) {
        if (::GetConsoleMode(output, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
            break;
        }
        ::Sleep(50);
    }
    std::printf("[output mode %lu, %s]\n", mode, request);
    std::fflush(stdout);
    return 0;
}
