ECHO OFF
REM SPDX-License-Identifier: MIT
REM How a product starts: the title screen, then the main program. Copy
REM this file and write the main program's name where MAIN stands. (No @
REM before ECHO OFF: DOS before 3.3 lacks it, and GHTITLE clears the
REM screen anyway.)
REM
REM GHTITLE's exit status (ERRORLEVEL) is 0, or 1 when a write to standard
REM output failed, for example to a full disk. The main program starts
REM whatever it is, so nothing here tests ERRORLEVEL: a title screen that
REM could not be shown is no reason to keep the product from starting.
REM
REM Ctrl+C or Ctrl+Break during the wait for Enter ends GHTITLE, and
REM COMMAND.COM then asks "Terminate batch job (Y/N)?": Y ends this file
REM and the main program does not start, N goes on and starts it.
REM FreeDOS's FreeCOM asks "Terminate batch file '...' (Yes/No/All) ?"
REM instead, with this file's name: Yes ends this file, All this file and
REM every batch file that called it, and No goes on and starts the main
REM program.
GHTITLE
MAIN %1 %2 %3 %4 %5 %6 %7 %8 %9
