// SPDX-License-Identifier: MIT
// Forced into the Windows platform's sources for the test program
// slow_break_handler.exe: four kernel32 calls go through the stand-ins of
// slow_break_handler.cpp, which give every run the order of a break that
// a slow handler gives on Windows.
#include <windows.h>

BOOL WINAPI slow_break_ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD received,
                                LPOVERLAPPED overlapped);
BOOL WINAPI slow_break_SetEvent(HANDLE event);
VOID WINAPI slow_break_Sleep(DWORD milliseconds);
BOOL WINAPI slow_break_WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                                 LPOVERLAPPED overlapped);

#define ReadFile slow_break_ReadFile
#define SetEvent slow_break_SetEvent
#define Sleep slow_break_Sleep
#define WriteFile slow_break_WriteFile
