; SPDX-License-Identifier: MIT
; GHTITLE.COM: the title screen for MS-DOS 2.0 on an 8086.  It replays the
; texts that record_run took from the title sequence, in their order, and
; decides only the one thing the sequence leaves to the platform's start-up:
; whether the command tail's first argument is exactly -e.

        cpu     8086                    ; the assembler refuses anything newer
        bits    16
        org     100h                    ; DOS loads a .COM after its 256-byte PSP

%ifdef MAP_FILE
        [map all MAP_FILE]              ; where the code ends, for the tests
%endif

; The DOS 2.0 services the program uses, each one INT 21h call.  The size
; of the one read, WAIT_READ_SIZE, comes with the texts from the portable
; sources.
WRITE_HANDLE    equ     40h
READ_HANDLE     equ     3Fh
END_PROGRAM     equ     4Ch
STANDARD_INPUT  equ     0
STANDARD_OUTPUT equ     1

TAB             equ     9
CR              equ     13
COMMAND_TAIL    equ     80h             ; its length byte, then its text
TAIL_ROOM       equ     127             ; the most text the PSP has room for

; Everything the program touches lies below this offset from the PSP: the
; PSP, the image, the read buffer and the stack.  The README states it.
MEMORY_NEED     equ     800h
MINIMUM_STACK   equ     256

start:
        cld                             ; DOS promises nothing of the direction
        mov     sp, MEMORY_NEED         ; wherever DOS put it, at 64 KB or lower
        xor     bp, bp                  ; the exit status: 1 once a write fails

        mov     si, run_texts
        mov     di, run_prompt
        call    write_texts             ; leaves SI at the prompt

; The first argument: blanks and tabs separate, double quotes group and are
; removed, a NUL ends the argument as it ends a C string, and the tail ends
; at a CR or after its length byte.  Nothing but whether the argument is
; exactly -e matters, so it is compared as it is read and never stored.
        mov     bx, COMMAND_TAIL
        mov     cl, [bx]
        cmp     cl, TAIL_ROOM           ; a longer one would reach the image
        jbe     .length_fits
        mov     cl, TAIL_ROOM
.length_fits:
        xor     ch, ch
        xor     dx, dx                  ; DL: inside quotes; DH: argument begun
        mov     di, no_wait_switch
.next_byte:
        jcxz    .argument_ended
        inc     bx
        mov     al, [bx]
        dec     cx
        cmp     al, CR
        je      .argument_ended
        cmp     al, '"'
        je      .quote
        test    dl, dl
        jnz     .argument_byte          ; a blank in quotes is part of it
        cmp     al, ' '
        je      .separator
        cmp     al, TAB
        je      .separator
.argument_byte:
        mov     dh, 1
        cmp     di, no_wait_switch_end
        je      .after_switch
        scasb
        je      .next_byte
        jmp     short .wait             ; it differs from -e already
.after_switch:
        test    al, al                  ; a NUL ends it, as it ends a C string
        jz      .no_wait
        jmp     short .wait             ; it is longer than -e
.quote:
        mov     dh, 1                   ; even "" is an argument
        xor     dl, 1
        jmp     short .next_byte
.separator:
        test    dh, dh
        jz      .next_byte              ; blanks before the first argument
.argument_ended:
        cmp     di, no_wait_switch_end
        je      .no_wait

; The prompt, and one read: on the console DOS returns once Enter ends the
; line, and a shorter read would leave more of a file for the next program.
.wait:
        mov     di, run_wait
        call    write_texts
        mov     ah, READ_HANDLE
        mov     bx, STANDARD_INPUT
        mov     cx, WAIT_READ_SIZE
        mov     dx, read_buffer
        int     21h                     ; what it brought, or a failure, ends the wait

.no_wait:
        mov     si, run_wait
        mov     di, run_end
        call    write_texts             ; the notice

        xchg    ax, bp
        mov     ah, END_PROGRAM         ; AL becomes the batch file's errorlevel
        int     21h

; Writes the texts from SI up to DI, each whole in one call.  DOS reports a
; full disk as a short count, not as an error, so only the whole count
; means every byte went out.
write_texts:
        cmp     si, di
        jae     .done
        lodsw
        xchg    cx, ax                  ; CX: the length
        mov     dx, si
        add     si, cx
        mov     ah, WRITE_HANDLE
        mov     bx, STANDARD_OUTPUT
        int     21h
        jc      .failed
        cmp     ax, cx
        je      write_texts
.failed:
        mov     bp, 1
        jmp     short write_texts
.done:
        ret

code_end:                               ; the tests disassemble up to here

no_wait_switch:
        db      "-e"
no_wait_switch_end:

%include "ghtitle_run.inc"

; Negative, and so an error, when the image and the read buffer leave less
; than MINIMUM_STACK of stack below MEMORY_NEED.
        times   -($ - $$ + 100h + WAIT_READ_SIZE + MINIMUM_STACK > MEMORY_NEED) db 0

        absolute $
read_buffer:
        resb    WAIT_READ_SIZE
