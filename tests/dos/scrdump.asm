; SPDX-License-Identifier: MIT
; SCRDUMP.COM: saves the text screen and the cursor to SCREEN.BIN, so that a
; test can see what DOS shows after a run.

        cpu     8086
        bits    16
        org     100h

%include "dos.inc"

; The colour text page of an 80 x 25 screen, a character and an attribute
; byte a cell.  The tests read the dump by harness.COLUMNS and ROWS, which
; must agree: tests/lib/dosbox.py refuses a dump of another size.
COLUMNS         equ     80
ROWS            equ     25
CELL_BYTES      equ     2
TEXT_PAGE       equ     0B800h

        mov     ah, CREATE_FILE         ; SCREEN.BIN
        xor     cx, cx
        mov     dx, name
        int     21h
        jc      failed
        mov     bx, ax

        mov     ax, TEXT_PAGE
        xor     dx, dx
        mov     cx, COLUMNS * ROWS * CELL_BYTES
        call    write_from_segment
        ; The BIOS keeps the cursor of page 0 at 0040:0050, column then row.
        mov     ax, 0040h
        mov     cx, 2
        mov     dx, 50h
        call    write_from_segment

        mov     ah, CLOSE_HANDLE
        int     21h
        mov     ax, END_PROGRAM << 8 | 0
        int     21h
failed:
        mov     ax, END_PROGRAM << 8 | 1
        int     21h

; Writes CX bytes from AX:DX to handle BX.
write_from_segment:
        push    ds
        mov     ds, ax
        mov     ah, WRITE_HANDLE
        int     21h
        pop     ds
        ret

name:
        db      "SCREEN.BIN", 0
