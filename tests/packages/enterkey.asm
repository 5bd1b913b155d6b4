; SPDX-License-Identifier: MIT
; ENTERKEY.COM: puts the Enter key into the BIOS keyboard buffer, as if the
; user had pressed it, so that a batch file run next finds it waiting when
; GHTITLE reads the console.  DOSBox has no other way in for a key.

        cpu     8086
        bits    16
        org     100h

%include "dos.inc"

        mov     ah, 05h                 ; store a keystroke: CH scan code, CL character
        mov     cx, 1C0Dh
        int     16h
        mov     ax, END_PROGRAM << 8 | 0
        int     21h
