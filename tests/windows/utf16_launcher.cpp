// SPDX-License-Identifier: MIT
// Starts a program with arguments given as UTF-16 code units, so that a
// test can hand it what a Unix caller cannot: Wine decodes a Unix
// command line from UTF-8, in which a lone surrogate has no spelling.
// Usage: utf16_launcher PROGRAM [UNITS...], each UNITS an argument as
// four hex digits a code unit ("" for an empty one).  The program gets
// the launcher's standard handles, and its exit status is the launcher's.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool append_units(std::wstring& line, const char* hex) {
    const size_t length = std::strlen(hex);
    if (length % 4 != 0) {
        return false;
    }
    for (size_t i = 0; i < length; i += 4) {
        char digits[5] = {hex[i], hex[i + 1], hex[i + 2], hex[i + 3], '\0'};
        char* end = nullptr;
        const unsigned long unit = std::strtoul(digits, &end, 16);
        // Quotes and backslashes would need the C runtime's escapes.
        if (*end != '\0' || unit == L'"' || unit == L'\\' || unit == 0) {
            return false;
        }
        line += static_cast<wchar_t>(unit);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: utf16_launcher PROGRAM [UNITS...]\n", stderr);
        return 125;
    }
    std::wstring line = L"\"";
    for (const char* c = argv[1]; *c != '\0'; ++c) {
        line += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
    line += L'"';
    for (int i = 2; i < argc; ++i) {
        line += L" \"";
        if (!append_units(line, argv[i])) {
            std::fprintf(stderr, "utf16_launcher: not code units in hex: %s\n", argv[i]);
            return 125;
        }
        line += L'"';
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE* const handles[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
        *handles[i] = ::GetStdHandle(which[i]);
        if (*handles[i] != nullptr && *handles[i] != INVALID_HANDLE_VALUE) {
            ::SetHandleInformation(*handles[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        }
    }
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &process)) {
        std::fprintf(stderr, "utf16_launcher: CreateProcessW failed: %lu\n", ::GetLastError());
        return 126;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 126;
    ::GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
