// SPDX-License-Identifier: MIT
// The stand-ins of slow_break_handler.hpp, for the order of a break on
// Windows with a slow handler: the console read ends at once, and the
// handler, on a thread of its own, tells the main thread and only then
// lets the process end.  Wine gives the other order every time: its
// console read does not return while a handler runs (held back here, it
// had not returned after 5 s), so the process ends first.  Here the read
// ends as soon as the handler tells, and the handler waits until the main
// thread has gone on, into its last sleep or through a write, so that a
// main thread that would write the notice after a break gets to write it
// before the process ends.
#include <windows.h>

#include <cstring>

namespace {

// Set once the handler has told the main thread of the break.
HANDLE break_told = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
// Set once the main thread has gone on; the handler resets it first, as
// the screen's own writes set it before.
HANDLE went_on = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

// The wait's one read, made on a thread of its own so that the break can
// end it first, as Windows ends a console read.
struct {
    HANDLE file;
    DWORD size;
    DWORD received;
    BOOL read;
    char data[4096];
} request;

DWORD WINAPI read_request(void*) {
    request.read = ::ReadFile(request.file, request.data, request.size, &request.received, nullptr);
    return 0;
}

}  // namespace

BOOL WINAPI slow_break_ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD received,
                                LPOVERLAPPED) {
    request.file = file;
    request.size = size < sizeof request.data ? size : sizeof request.data;
    HANDLE const waits[] = {::CreateThread(nullptr, 0, read_request, nullptr, 0, nullptr),
                            break_told};
    if (waits[0] != nullptr &&
        ::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
        std::memcpy(data, request.data, request.received);
        *received = request.received;
        return request.read;
    }
    *received = 0;
    ::SetLastError(ERROR_OPERATION_ABORTED);
    return FALSE;
}

BOOL WINAPI slow_break_SetEvent(HANDLE event) {
    ::ResetEvent(went_on);
    const BOOL set = ::SetEvent(event);
    ::SetEvent(break_told);
    ::WaitForSingleObject(went_on, INFINITE);
    return set;
}

VOID WINAPI slow_break_Sleep(DWORD milliseconds) {
    ::SetEvent(went_on);
    ::Sleep(milliseconds);
}

BOOL WINAPI slow_break_WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                                 LPOVERLAPPED overlapped) {
    const BOOL wrote = ::WriteFile(file, data, size, written, overlapped);
    ::SetEvent(went_on);
    return wrote;
}
