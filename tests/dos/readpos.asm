; SPDX-License-Identifier: MIT
; READPOS.COM: runs GHTITLE.COM with SHARED.TXT open as its standard input
; and its own command tail, then saves how far GHTITLE read that open file:
; the position, 4 bytes, low word first, in POS.BIN.  A batch file cannot
; share an open file between two programs; this is what a launcher does.

        cpu     8086
        bits    16
        org     100h

%include "dos.inc"

KEEP_PARAGRAPHS equ     100h            ; 4 KB: this program and its stack

        mov     sp, KEEP_PARAGRAPHS * 16
        mov     ah, RESIZE_MEMORY       ; give the rest of memory back for GHTITLE
        mov     bx, KEEP_PARAGRAPHS
        int     21h
        jc      failed

        mov     ax, OPEN_FILE << 8 | READ_ACCESS ; SHARED.TXT
        mov     dx, shared_name
        int     21h
        jc      failed
        mov     [shared], ax
        mov     bx, ax
        mov     ah, FORCE_DUPLICATE     ; standard input: the same open file
        xor     cx, cx                  ; STANDARD_INPUT
        int     21h
        jc      failed

        call    run_ghtitle
        jc      failed

        mov     ax, MOVE_POINTER << 8 | FROM_CURRENT ; where it stands now
        mov     bx, [shared]
        xor     cx, cx
        xor     dx, dx
        int     21h
        jc      failed
        mov     [position], ax
        mov     [position + 2], dx

        mov     dx, position_name
        mov     si, position
        mov     cx, 4
        jmp     save_and_exit

%include "run_ghtitle.inc"
%include "save_and_exit.inc"

shared:
        dw      0
position:
        dd      0
shared_name:
        db      "SHARED.TXT", 0
position_name:
        db      "POS.BIN", 0
