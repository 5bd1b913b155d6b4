@echo off
rem SPDX-License-Identifier: MIT
rem How a product starts: the title screen, then the main program. Copy
rem this file beside ghtitle.exe and the main program, and write the main
rem program's name where main stands.
rem
rem The exit status of ghtitle.exe (ERRORLEVEL) is 0, or 1 when a write to
rem standard output failed. The main program starts whatever it is, so
rem nothing here tests ERRORLEVEL: a title screen that could not be shown
rem is no reason to keep the product from starting.
rem
rem Ctrl+C during the wait for Enter ends ghtitle.exe, and Command Prompt
rem then asks "Terminate batch job (Y/N)?": Y ends this file and the main
rem program does not start, N goes on and starts it.
"%~dp0ghtitle.exe"
"%~dp0main" %*
