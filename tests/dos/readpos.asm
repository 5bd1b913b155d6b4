; SPDX-License-Identifier: MIT
; READPOS.COM: runs GHTITLE.COM with SHARED.TXT open as its standard input
; and its own command tail, then saves how far GHTITLE read that open file:
; the position, 4 bytes, low word first, in POS.BIN.  A batch file cannot
; share an open file between two programs; this is what a launcher does.

        cpu     8086
        bits    16
        org     100h

KEEP_PARAGRAPHS equ     100h            ; 4 KB: this program and its stack

        mov     sp, KEEP_PARAGRAPHS * 16
        mov     ah, 4Ah                 ; give the rest of memory back for GHTITLE
        mov     bx, KEEP_PARAGRAPHS
        int     21h
        jc      failed

        mov     ax, 3D00h               ; open SHARED.TXT for reading
        mov     dx, shared_name
        int     21h
        jc      failed
        mov     [shared], ax
        mov     bx, ax
        mov     ah, 46h                 ; make handle 0 the same open file
        xor     cx, cx
        int     21h
        jc      failed

        mov     [tail_segment], cs      ; GHTITLE gets this program's tail
        mov     [fcb1_segment], cs
        mov     [fcb2_segment], cs
        mov     ax, 4B00h               ; load and run GHTITLE.COM
        mov     dx, ghtitle_name
        mov     bx, parameters
        int     21h
        ; DOS 2 keeps nothing of the caller's registers but CS and IP.
        mov     cx, cs
        mov     ds, cx
        mov     es, cx
        cli
        mov     ss, cx
        mov     sp, KEEP_PARAGRAPHS * 16
        sti
        jc      failed

        mov     ax, 4201h               ; where the shared file stands now
        mov     bx, [shared]
        xor     cx, cx
        xor     dx, dx
        int     21h
        jc      failed
        mov     [position], ax
        mov     [position + 2], dx

        mov     ah, 3Ch                 ; create POS.BIN
        xor     cx, cx
        mov     dx, position_name
        int     21h
        jc      failed
        mov     bx, ax
        mov     ah, 40h
        mov     cx, 4
        mov     dx, position
        int     21h
        jc      failed
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
failed:
        mov     ax, 4C01h
        int     21h

parameters:                             ; of AH=4Bh
        dw      0                       ; the same environment
        dw      80h
tail_segment:
        dw      0
        dw      5Ch
fcb1_segment:
        dw      0
        dw      6Ch
fcb2_segment:
        dw      0

shared:
        dw      0
position:
        dd      0
shared_name:
        db      "SHARED.TXT", 0
ghtitle_name:
        db      "GHTITLE.COM", 0
position_name:
        db      "POS.BIN", 0
