; SPDX-License-Identifier: MIT
; GHTITLE.COM: the title screen for MS-DOS 2.0 on an 8086.  It replays the
; texts that record_run took from the title sequence, in their order, and
; decides only the one thing the sequence leaves to the platform's start-up:
; whether the command tail's first argument is exactly the switch that
; record_run took from the sequence too.  It first makes sure that DOS is
; 2.0 or later and that its memory block holds everything it touches.

        cpu     8086                    ; the assembler refuses anything newer
        bits    16
        org     100h                    ; DOS loads a .COM after its 256-byte PSP

%ifdef MAP_FILE
        [map all MAP_FILE]              ; where code and data stand, for the tests
%endif

; The DOS services by name.  DOS 1 has only WRITE_STRING and INT 20h of
; those the program calls; the size of the one read, WAIT_READ_SIZE, comes
; with the texts from the portable sources.
%include "dos.inc"

TAB             equ     9
LF              equ     10
CR              equ     13
; What interrupts and DOS itself may push on top of the program's own calls.
MINIMUM_STACK   equ     256

; DOS loads a .COM into any block that holds the file, and DOSBox, unlike
; DOS, starts one with SP at FFFEh whatever the block's size.  So the block
; is measured before anything is pushed, and the stack set inside it.
start:
        cld                             ; DOS promises nothing of the direction
        mov     ax, [BLOCK_END]
        mov     dx, cs
        sub     ax, dx                  ; AX: the block's size in paragraphs
        jb      too_little              ; an end below the start is no block
        cmp     ax, MEMORY_NEED / 16
        jb      too_little
        mov     sp, MEMORY_NEED         ; the top of what it needs, in the block
        call    require_dos_2

        xor     bp, bp                  ; the exit status: 1 once a write fails
        mov     si, opening_texts
        mov     di, wait_prompt
        call    write_texts
        call    first_argument_is_switch
        je      .notice

; The prompt, and one read: on the console DOS returns once Enter ends the
; line, and a shorter read would leave more of a file for the next program.
        mov     si, wait_prompt
        mov     di, loading_notice
        call    write_texts
        mov     ah, READ_HANDLE
        mov     bx, STANDARD_INPUT
        mov     cx, WAIT_READ_SIZE
        mov     dx, read_buffer
        int     21h                     ; what it brought, or a failure, ends the wait

.notice:
        mov     si, loading_notice
        mov     di, texts_end
        call    write_texts
        xchg    ax, bp
        mov     ah, END_PROGRAM
        int     21h

; Too small a block: the stack goes over the last texts of the image, which
; this run never writes, so that nothing past the image is touched, and
; nothing of the screen goes out.
too_little:
        mov     sp, refusal_stack
        call    require_dos_2
        mov     ah, WRITE_HANDLE
        mov     bx, STANDARD_ERROR
        mov     cx, memory_message_end - memory_message
        mov     dx, memory_message
        int     21h
        mov     ax, END_PROGRAM << 8 | NOT_ENOUGH_MEMORY
        int     21h

; Returns on DOS 2.0 and later.  DOS 1 has no handle calls and no AH=4Ch:
; they would do nothing there and the run would go astray, so on DOS 1 it
; says why with the console call DOS 1 has and ends through INT 20h, which
; finds the PSP in CS, as a .COM has it.
; Takes: a stack.  Changes: AX, BX, CX (DOS's answer).  Leaves the rest.
require_dos_2:
        mov     ah, GET_VERSION
        int     21h
        cmp     al, 2
        jb      .dos_1
        ret
.dos_1:
        mov     ah, WRITE_STRING
        mov     dx, version_message
        int     21h
        int     20h

; Whether the command tail's first argument is exactly the switch.  Blanks
; and tabs separate, double quotes group and are removed, a NUL ends the
; argument as it ends a C string, and the tail ends at a CR or after its
; length byte.  Nothing but that one answer matters, so the argument is
; compared as it is read and never stored.
; Takes nothing.  Returns: ZF set when it is the switch.  Changes: AX, BX,
; CX, DX, DI.  Leaves SI and BP.
first_argument_is_switch:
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
        ret                             ; ZF clear: it differs already
.after_switch:
        test    al, al                  ; a NUL ends it there; anything else
        ret                             ; makes it longer than the switch
.quote:
        mov     dh, 1                   ; even "" is an argument
        xor     dl, 1
        jmp     short .next_byte
.separator:
        test    dh, dh
        jz      .next_byte              ; blanks before the first argument
.argument_ended:
        cmp     di, no_wait_switch_end  ; ZF set when all of the switch matched
        ret

; Writes the texts from SI up to DI, each whole in one call.  DOS reports a
; full disk as a short count, not as an error, so only the whole count
; means every byte went out.
; Takes: SI, the first text; DI, the end of the last.  Returns: SI = DI, and
; BP = 1 if a write failed.  Changes: AX, BX, CX, DX.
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

; Before the texts, so that the stack of a refusal, which runs down from
; the image's end, never reaches them.
memory_message:
        db      "Insufficient memory", CR, LF
memory_message_end:
version_message:
        db      "Incorrect DOS version", CR, LF, "$"

; The switch, the texts and the size of the read.
%include "ghtitle_run.inc"

refusal_stack   equ     $$ + (($ - $$) & ~1)
; The refusal's stack has only the texts below it: texts this short would
; let it, and the interrupts that share it, run down into the messages and
; the code.  Negative, and so an error, when they leave less than
; MINIMUM_STACK.
        times   -(refusal_stack - opening_texts < MINIMUM_STACK) db 0
; The PSP, the image, the read buffer and the stack, in whole paragraphs:
; the least block the program runs in.
MEMORY_NEED     equ     ($ - $$ + 100h + WAIT_READ_SIZE + MINIMUM_STACK + 15) & ~15

        absolute $
read_buffer:
        resb    WAIT_READ_SIZE
