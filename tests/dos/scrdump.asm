; SPDX-License-Identifier: MIT
; SCRDUMP.COM: saves the text screen and the cursor to SCREEN.BIN, so that a
; test can see what DOS shows after a run.

        cpu     8086
        bits    16
        org     100h

        mov     ah, 3Ch                 ; create SCREEN.BIN
        xor     cx, cx
        mov     dx, name
        int     21h
        jc      failed
        mov     bx, ax

        ; 80 x 25 cells of character and attribute from the colour text page.
        mov     ax, 0B800h
        xor     dx, dx
        mov     cx, 4000
        call    write_from_segment
        ; The BIOS keeps the cursor of page 0 at 0040:0050, column then row.
        mov     ax, 0040h
        mov     cx, 2
        mov     dx, 50h
        call    write_from_segment

        mov     ah, 3Eh                 ; close
        int     21h
        mov     ax, 4C00h
        int     21h
failed:
        mov     ax, 4C01h
        int     21h

; Writes CX bytes from AX:DX to handle BX.
write_from_segment:
        push    ds
        mov     ds, ax
        mov     ah, 40h
        int     21h
        pop     ds
        ret

name:
        db      "SCREEN.BIN", 0
