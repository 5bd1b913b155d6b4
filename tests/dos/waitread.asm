; SPDX-License-Identifier: MIT
; WAITREAD.COM: runs GHTITLE.COM with the console as its standard input
; and shows that it waits there: once GHTITLE's read of the console has
; begun, it notes how far GHTITLE's standard output has come, presses
; Enter through the BIOS keyboard buffer a few timer ticks later, and notes
; whether the read came back before that.  It saves in WAIT.BIN, a word
; each: 1 if the read began, the bytes written by then, 1 if the read came
; back, and 1 if Enter was pressed before it did.  Any failure of its own
; ends it with errorlevel 1 and no report.

        cpu     8086
        bits    16
        org     100h

%include "dos.inc"

KEEP_PARAGRAPHS equ     100h            ; 4 KB: this program and its stack
TIMER_TICK      equ     1Ch             ; the BIOS calls it 18.2 times a second
KEYBOARD        equ     16h
STORE_KEY       equ     05h             ; CH: the scan code, CL: the character
ENTER_KEY       equ     1C0Dh
; Ticks between the read's start and Enter: any wait at all gives a read
; that does not wait the time to come back first.
TICKS_BEFORE_ENTER equ  2

        mov     sp, KEEP_PARAGRAPHS * 16
        mov     ah, RESIZE_MEMORY       ; give the rest of memory back for GHTITLE
        mov     bx, KEEP_PARAGRAPHS
        int     21h
        jc      failed

        mov     ax, GET_VECTOR << 8 | 21h
        int     21h
        mov     [old_dos], bx
        mov     [old_dos + 2], es
        mov     ax, GET_VECTOR << 8 | TIMER_TICK
        int     21h
        mov     [old_tick], bx
        mov     [old_tick + 2], es
        push    cs
        pop     es
        mov     ax, SET_VECTOR << 8 | TIMER_TICK
        mov     dx, tick
        int     21h
        mov     ax, SET_VECTOR << 8 | 21h
        mov     dx, dos
        int     21h

        call    run_ghtitle
        pushf
        push    ds
        mov     ax, SET_VECTOR << 8 | 21h
        lds     dx, [old_dos]
        int     21h
        pop     ds
        push    ds
        mov     ax, SET_VECTOR << 8 | TIMER_TICK
        lds     dx, [old_tick]
        int     21h
        pop     ds
        popf
        jc      failed

        mov     dx, report_name
        mov     si, report
        mov     cx, report_end - report
        jmp     save_and_exit

; INT 21h while GHTITLE runs: the first read of standard input is watched,
; every other call goes straight to DOS.  DOS is not yet entered here, so
; this may call it, through its own vector.
dos:
        cmp     ah, READ_HANDLE
        jne     .to_dos
        cmp     bx, STANDARD_INPUT
        jne     .to_dos
        cmp     byte [cs:read_began], 0
        jne     .to_dos
        push    ax
        push    bx
        push    cx
        push    dx
        mov     ax, MOVE_POINTER << 8 | FROM_CURRENT
        mov     bx, STANDARD_OUTPUT
        xor     cx, cx
        xor     dx, dx
        pushf
        call    far [cs:old_dos]
        mov     [cs:written], ax
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        mov     byte [cs:read_began], 1
        pushf
        call    far [cs:old_dos]        ; the read itself
        push    ax
        mov     al, [cs:pressed]
        mov     [cs:pressed_first], al
        mov     byte [cs:returned], 1
        pop     ax
        retf    2                       ; with the flags that DOS returned
.to_dos:
        jmp     far [cs:old_dos]

; The timer: Enter, TICKS_BEFORE_ENTER ticks into the read.
tick:
        cmp     byte [cs:read_began], 0
        je      .to_bios
        cmp     byte [cs:pressed], 0
        jne     .to_bios
        inc     word [cs:ticks]
        cmp     word [cs:ticks], TICKS_BEFORE_ENTER
        jb      .to_bios
        mov     byte [cs:pressed], 1
        push    ax
        push    cx
        mov     ah, STORE_KEY
        mov     cx, ENTER_KEY
        int     KEYBOARD
        pop     cx
        pop     ax
.to_bios:
        jmp     far [cs:old_tick]

%include "run_ghtitle.inc"
%include "save_and_exit.inc"

old_dos:
        dd      0
old_tick:
        dd      0
ticks:
        dw      0
pressed:
        db      0
report:
read_began:
        dw      0
written:
        dw      0
returned:
        dw      0
pressed_first:
        dw      0
report_end:
report_name:
        db      "WAIT.BIN", 0
