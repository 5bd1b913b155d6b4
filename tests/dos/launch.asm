; SPDX-License-Identifier: MIT
; LAUNCH.COM: runs GHTITLE.COM in a block of as many paragraphs as its
; command tail says (in decimal), its standard error going to ERR.TXT, then
; walks the chain of memory control blocks and saves in REPORT.BIN, a word
; each: 1 if the chain is whole, the blocks it holds, the segment where it
; ends, where it ended before the run, 1 if the block after GHTITLE's (its
; control block and its first bytes) is as it was, and GHTITLE's exit code
; as AH=4Dh gives it (the errorlevel in the low byte).  Any failure of its
; own ends it with errorlevel 1 and no report.

        cpu     8086
        bits    16
        org     100h

%include "dos.inc"

KEEP_PARAGRAPHS equ     200h            ; 8 KB: this program, its copy, its stack
; Where the environment's copy goes, apart from GHTITLE's block, which DOS
; makes the largest free one.
ENVIRONMENT_ROOM equ    40h
MOST_BLOCKS     equ     1000            ; a longer chain runs in a circle
; Of the block after GHTITLE's, its control block and this much of it are
; watched: more than a stack and a read buffer could reach.
WATCHED         equ     16 + 1000h

start:
        cld
        mov     sp, KEEP_PARAGRAPHS * 16
        mov     ah, RESIZE_MEMORY       ; give the rest of memory back
        mov     bx, KEEP_PARAGRAPHS
        int     21h
        jc      failed

; The block size, from the tail.
        mov     si, 81h
        xor     bx, bx
.digit:
        lodsb
        cmp     al, ' '
        je      .digit
        sub     al, '0'
        cmp     al, 9
        ja      .size_read
        cbw
        xchg    ax, bx
        mov     cx, 10
        mul     cx
        add     bx, ax
        jmp     short .digit
.size_read:
        mov     [block_size], bx

; Free memory as: room for the environment, a paragraph kept, exactly the
; block for GHTITLE, and the rest kept, so that DOS's first fit puts the
; environment in the first hole and GHTITLE, the largest, in the second.
; Each is cut from the start of the largest free block, so that they lie
; in this order whatever smaller holes lie below.
        mov     bx, ENVIRONMENT_ROOM
        call    allocate_first
        mov     [environment_hole], ax
        mov     bx, 1
        call    allocate_first
        mov     bx, [block_size]
        call    allocate_first
        mov     [program_hole], ax
        mov     bx, 0FFFFh
        call    allocate_first
        mov     es, [environment_hole]
        mov     ah, FREE_MEMORY
        int     21h
        jc      failed
        mov     es, [program_hole]
        mov     ah, FREE_MEMORY
        int     21h
        jc      failed
        call    walk_chain
        jc      failed                  ; broken before GHTITLE ran
        mov     [end_before], ax

; A copy of what follows GHTITLE's block, to compare with after the run.
        mov     ax, [program_hole]
        add     ax, [block_size]
        mov     [next_block], ax
        push    ds
        mov     ds, ax
        xor     si, si
        mov     di, watched_copy        ; ES is CS here
        mov     cx, WATCHED
        rep     movsb
        pop     ds

        mov     ah, CREATE_FILE         ; ERR.TXT, as GHTITLE's standard error
        xor     cx, cx
        mov     dx, error_name
        int     21h
        jc      failed
        mov     bx, ax
        mov     ah, FORCE_DUPLICATE
        mov     cx, STANDARD_ERROR
        int     21h
        jc      failed

        call    run_ghtitle
        jc      failed
        mov     ah, GET_EXIT_CODE
        int     21h
        mov     [exit_code], ax

        call    walk_chain
        mov     [chain_blocks], cx
        mov     [chain_end], ax
        jc      .chain_broken
        mov     byte [chain_whole], 1
.chain_broken:
        call    compare_next_block
        jne     .report
        mov     byte [next_untouched], 1
.report:

        mov     dx, report_name
        mov     si, report
        mov     cx, report_end - report
        jmp     save_and_exit

; Walks the chain from the first block that DOS's list of lists names.
; Returns: CF clear if it ends in a 'Z' block, AX the segment past the last
; block walked, CX the blocks.  Changes BX, DX, ES.
walk_chain:
        mov     ah, LIST_OF_LISTS
        int     21h
        mov     ax, [es:bx - 2]
        xor     cx, cx
.next_block:
        mov     es, ax
        inc     cx
        cmp     cx, MOST_BLOCKS
        ja      .broken
        mov     dl, [es:0]
        add     ax, [es:3]
        jc      .broken                 ; past the end of memory
        inc     ax
        cmp     dl, 'M'
        je      .next_block
        cmp     dl, 'Z'
        jne     .broken
        push    cs
        pop     es
        clc
        ret
.broken:
        push    cs
        pop     es
        stc
        ret

; Compares the block after GHTITLE's with the copy.  Returns ZF set if they
; are the same.  Changes CX, SI, DI, ES.
compare_next_block:
        mov     es, [next_block]
        xor     di, di
        mov     si, watched_copy
        mov     cx, WATCHED
        repe    cmpsb
        push    cs
        pop     es
        ret

; Allocates the first BX paragraphs of the largest free block, or all of
; it for FFFFh; returns their segment in AX, or fails the run.  Changes BX,
; ES.
allocate_first:
        push    bx
        mov     bx, 0FFFFh
        mov     ah, ALLOCATE_MEMORY     ; fails, and says how much is free
        int     21h
        mov     ah, ALLOCATE_MEMORY
        int     21h
        jc      failed
        pop     bx
        cmp     bx, 0FFFFh
        je      .done
        mov     es, ax
        push    ax
        mov     ah, RESIZE_MEMORY       ; give back what lies past BX
        int     21h
        pop     ax
        jc      failed
.done:
        push    cs
        pop     es
        ret

%include "run_ghtitle.inc"
%include "save_and_exit.inc"

block_size:
        dw      0
environment_hole:
        dw      0
program_hole:
        dw      0
report:
chain_whole:
        dw      0
chain_blocks:
        dw      0
chain_end:
        dw      0
end_before:
        dw      0
next_untouched:
        dw      0
exit_code:
        dw      0
report_end:
error_name:
        db      "ERR.TXT", 0
report_name:
        db      "REPORT.BIN", 0
next_block:
        dw      0

        absolute $
watched_copy:
        resb    WATCHED
