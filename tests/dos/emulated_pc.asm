; SPDX-License-Identifier: MIT
; The stand-in ROM of the emulated PC: no BIOS, and of DOS only what a .COM
; program asks for.  After reset it waits for the job that emulated_pc.lua
; writes into memory, then, case by case, lays out a PSP and the program as
; DOS 2.0 and later load a .COM, starts the program's own bytes at PSP:0100,
; answers its DOS calls and records each in the log, until the program
; ends.  Whatever else the program does (another service, an interrupt, an
; exception of a later processor) is recorded and ends the case.

        cpu     8086
        bits    16
        org     0E000h                  ; the top 8 KB below 1 MB: F000:E000

%include "dos.inc"

%ifdef MAP_FILE
        [map all MAP_FILE]
%endif

ROM_SIZE        equ     2000h
CARRY           equ     1

; Memory: the vectors and the stand-in's state at the bottom, then the job
; that the Lua script writes, the log that it reads back, and the program's
; block, which ends at TOP_OF_MEMORY, half a megabyte, the most that every
; machine has, unless the case gives it less.
STATE           equ     500h            ; in segment 0
ROM_STACK       equ     7C00h           ; in segment 0
JOB_SEGMENT     equ     1000h
LOG_SEGMENT     equ     3000h
PSP_SEGMENT     equ     6000h
TOP_OF_MEMORY   equ     8000h

; The state, a word each.  The Lua script writes "GO" once the job is in
; memory, and waits for "OK": the log is complete up to its end pointer.
state_go        equ     STATE + 0
state_done      equ     STATE + 2
state_log       equ     STATE + 4       ; far pointer: where the next record goes
state_case      equ     STATE + 8       ; the number of the case that runs
state_record    equ     STATE + 10      ; the segment of its record
state_writes    equ     STATE + 12      ; the writes it has made so far
JOB_READY       equ     "GO"
LOG_READY       equ     "OK"

; The job, at JOB_SEGMENT:0, as the test writes it.
job_cases       equ     0               ; how many cases
job_com_size    equ     2               ; the program's size in bytes
job_records     equ     4               ; paragraphs from the job to the first record
job_com         equ     16              ; the program's bytes
; A case's record, RECORD_PARAGRAPHS long.
RECORD_PARAGRAPHS equ   16
case_tail       equ     0               ; the PSP's bytes from 80h: the command tail
case_block      equ     128             ; the block's paragraphs, 0 for all up to TOP_OF_MEMORY
case_version    equ     130             ; AX that AH=30h returns: AL major, AH minor
case_fail_write equ     132             ; the write that fails, counted from 0; FFFFh none
case_fail_kind  equ     134             ; how it fails: FAIL_CARRY or FAIL_SHORT
FAIL_CARRY      equ     1               ; CF=1, AX=5 (access denied)
FAIL_SHORT      equ     2               ; one byte fewer than asked

; The entry's flags: interrupts off, as no interrupt controller is set up,
; and the direction flag set, since DOS promises nothing of it.
ENTRY_FLAGS     equ     0402h

; The log: records one after the other, each a type byte, the payload's
; length as a word, and the payload.
LOG_CASE        equ     "C"             ; a case begins: its number
LOG_VERSION     equ     "V"             ; AH=30h
LOG_WRITE       equ     "W"             ; AH=40h: the handle, then the bytes
LOG_READ        equ     "R"             ; AH=3Fh: the handle, the count, the buffer's offset
LOG_STRING      equ     "S"             ; AH=09h: the bytes before the "$"
LOG_EXIT        equ     "E"             ; AH=4Ch: the status
LOG_INT20       equ     "T"             ; INT 20h
LOG_UNKNOWN     equ     "U"             ; any other AH: AX
LOG_INTERRUPT   equ     "X"             ; any other vector: its number, IP and CS
LOG_FINISHED    equ     "Z"             ; every case has run
STRING_LIMIT    equ     1024            ; a "$" string longer than any the program has

; The stand-in's own registers, whatever a program left: interrupts off,
; the direction flag clear, its stack, and DS at segment 0, where its state
; is.  Leaves AX 0.
%macro stand_in_registers 0
        cli
        cld
        xor     ax, ax
        mov     ss, ax
        mov     sp, ROM_STACK
        mov     ds, ax
%endmacro

; Where the Lua script finds the job, the log and the state.
header:
        dw      JOB_SEGMENT, LOG_SEGMENT, STATE

reset:
        stand_in_registers
        mov     es, ax

; Every vector leads to a stub of its own that records it; INT 20h and
; INT 21h are the stand-in's DOS.
        xor     di, di
        mov     ax, stubs
        mov     dx, cs
        mov     cx, 256
.vector:
        stosw
        xchg    ax, dx
        stosw
        xchg    ax, dx
        add     ax, STUB_SIZE
        loop    .vector
        mov     word [20h * 4], int20
        mov     word [21h * 4], int21

        mov     word [state_log], 0
        mov     word [state_log + 2], LOG_SEGMENT
        mov     word [state_case], 0
.wait_for_job:
        cmp     word [state_go], JOB_READY
        jne     .wait_for_job

; Each case starts here, and every end of a program comes back here, on the
; stand-in's own stack whatever the program left on its own.
next_case:
        stand_in_registers
        mov     ax, JOB_SEGMENT
        mov     es, ax
        mov     bx, [state_case]
        cmp     bx, [es:job_cases]
        jae     finished
        mov     ax, RECORD_PARAGRAPHS
        mul     bx
        add     ax, [es:job_records]
        add     ax, JOB_SEGMENT
        mov     bx, ax
        mov     [state_record], bx
        mov     word [state_writes], 0

        mov     al, LOG_CASE
        mov     cx, 2
        call    log_begin
        mov     ax, [state_case]
        stosw
        call    log_end

; The PSP: INT 20h at its start, the segment past the block at 0002h, the
; INT 21h entry at 50h, the tail from 80h.  The FCBs, which DOS fills from
; the first two arguments, stay empty: the program never reads them.
        mov     ax, PSP_SEGMENT
        mov     es, ax
        xor     di, di
        xor     ax, ax
        mov     cx, 80h / 2
        rep     stosw
        mov     word [es:0], 20CDh      ; INT 20h
        mov     word [es:50h], 21CDh    ; INT 21h
        mov     byte [es:52h], 0CBh     ; RETF
        mov     ds, bx                  ; the case's record
        mov     dx, [case_block]
        test    dx, dx
        jnz     .block_given
        mov     dx, TOP_OF_MEMORY - PSP_SEGMENT
.block_given:
        mov     ax, PSP_SEGMENT
        add     ax, dx
        mov     [es:2], ax
        xor     si, si                  ; case_tail
        mov     di, 80h
        mov     cx, 80h / 2
        rep     movsw

; The program's bytes at PSP:0100, as the file holds them.
        mov     ax, JOB_SEGMENT
        mov     ds, ax
        mov     si, job_com
        mov     di, 100h
        mov     cx, [job_com_size]
        rep     movsb

; The stack as DOS sets it: at the top of the block, or of the segment when
; the block holds 64 KB or more, with a zero word on it, so that a RET from
; the entry reaches the INT 20h at PSP:0000.
        mov     ax, 0FFFEh
        cmp     dx, 1000h
        jae     .stack
        mov     cl, 4
        shl     dx, cl
        dec     dx
        dec     dx
        xchg    ax, dx
.stack:
        mov     bx, ax
        mov     word [es:bx], 0
        sub     bx, 6                   ; the entry's IRET frame, just below it
        mov     word [es:bx], 100h
        mov     word [es:bx + 2], PSP_SEGMENT
        mov     word [es:bx + 4], ENTRY_FLAGS
        mov     ax, es
        mov     ss, ax
        mov     sp, bx
        mov     ds, ax
; AX=0: both FCBs' drives are valid.  The other registers hold what DOS
; happens to leave; the program may rely on none of them.
        xor     ax, ax
        mov     bx, 0BEEFh
        mov     cx, 0CAFEh
        mov     dx, 0F00Dh
        mov     si, 0DEADh
        mov     di, 0FACEh
        mov     bp, 0C0DEh
        iret

finished:
        mov     al, LOG_FINISHED
        xor     cx, cx
        call    log_begin
        call    log_end
        mov     word [state_done], LOG_READY
.halt:
        hlt
        jmp     short .halt

; Starts a log record: AL its type, CX its payload's length.  Leaves ES:DI
; where the payload goes; keeps every other register.
log_begin:
        push    ax
        xor     ax, ax
        mov     es, ax
        les     di, [es:state_log]
        pop     ax
        stosb
        xchg    ax, cx
        stosw
        xchg    ax, cx
        ret

; Ends the record that ES:DI has reached, keeping the log's pointer
; normalised so that a record may hold up to 64 KB less 16 bytes.
; Changes ES and DI; keeps every other register.
log_end:
        push    ax
        push    cx
        mov     ax, di
        mov     cl, 4
        shr     ax, cl
        mov     cx, es
        add     ax, cx
        and     di, 0Fh
        xor     cx, cx
        mov     es, cx
        mov     [es:state_log], di
        mov     [es:state_log + 2], ax
        pop     cx
        pop     ax
        ret

; Ends the case that runs: the next one starts.
end_case:
        xor     ax, ax
        mov     ds, ax
        inc     word [state_case]
        jmp     next_case

; The stand-in's DOS.  Like DOS, it keeps every register but those a
; service returns, and reports a failure in the caller's carry flag.
int21:
        push    bp
        mov     bp, sp                  ; [bp + 6]: the caller's flags
        push    bx
        push    cx
        push    dx
        push    si
        push    di
        push    ds
        push    es
        and     byte [bp + 6], ~CARRY
        call    dos_service             ; returns AX
        pop     es
        pop     ds
        pop     di
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     bp
        iret

; Takes the caller's registers; returns AX.  May change any other register
; and BP+6's carry; or ends the case.
dos_service:
        cmp     ah, WRITE_HANDLE
        je      dos_write
        cmp     ah, READ_HANDLE
        je      dos_read
        cmp     ah, GET_VERSION
        je      dos_version
        cmp     ah, WRITE_STRING
        je      dos_string
        cmp     ah, END_PROGRAM
        je      dos_exit
        mov     bx, ax
        mov     al, LOG_UNKNOWN
        mov     cx, 2
        call    log_begin
        xchg    ax, bx
        stosw
        call    log_end
        jmp     end_case

; AH=40h: BX the handle, CX the count, DS:DX the bytes.  The case's failing
; write reports its failure, every other one the whole count.
dos_write:
        mov     al, LOG_WRITE
        add     cx, 2
        call    log_begin
        sub     cx, 2
        xchg    ax, bx
        stosw
        mov     si, dx
        push    cx
        rep     movsb
        pop     cx
        call    log_end
        xor     ax, ax
        mov     ds, ax
        mov     ax, [state_writes]
        inc     word [state_writes]
        mov     ds, [state_record]
        cmp     ax, [case_fail_write]
        xchg    ax, cx
        jne     .whole
        cmp     word [case_fail_kind], FAIL_SHORT
        jne     .carry
        dec     ax
.whole:
        ret
.carry:
        mov     ax, 5                   ; access denied
        or      byte [bp + 6], CARRY
        ret

; AH=3Fh: BX the handle, CX the count, DS:DX the buffer.  The input is at
; its end: nothing is read.
dos_read:
        mov     al, LOG_READ
        mov     si, cx
        mov     cx, 6
        call    log_begin
        xchg    ax, bx
        stosw
        xchg    ax, si
        stosw
        xchg    ax, dx
        stosw
        call    log_end
        xor     ax, ax
        ret

; AH=30h: the version that the case asks for.
dos_version:
        mov     al, LOG_VERSION
        xor     cx, cx
        call    log_begin
        call    log_end
        xor     ax, ax
        mov     ds, ax
        mov     ds, [state_record]
        mov     ax, [case_version]
        ret

; AH=09h: DS:DX the text, up to a "$".
dos_string:
        mov     ax, ds
        mov     es, ax
        mov     di, dx
        mov     cx, STRING_LIMIT
        mov     al, "$"
        repne   scasb
        jne     .counted                ; without a "$", the limit's bytes
        dec     di
.counted:
        mov     cx, di
        sub     cx, dx
        mov     al, LOG_STRING
        call    log_begin
        mov     si, dx
        rep     movsb
        call    log_end
        mov     ax, "$"
        ret

; AH=4Ch: AL the status.
dos_exit:
        mov     bx, ax
        mov     al, LOG_EXIT
        mov     cx, 1
        call    log_begin
        xchg    ax, bx
        stosb
        call    log_end
        jmp     end_case

int20:
        mov     al, LOG_INT20
        xor     cx, cx
        call    log_begin
        call    log_end
        jmp     end_case

; One stub a vector, each a CALL, so that the address it pushes names the
; vector.
STUB_SIZE       equ     3
stubs:
%rep 256
        call    interrupt
%endrep

; Any other vector: records its number and where the interrupt came from.
interrupt:
        pop     ax                      ; stubs + STUB_SIZE * (vector + 1)
        sub     ax, stubs + STUB_SIZE
        mov     bl, STUB_SIZE
        div     bl
        xor     ah, ah
        mov     bp, sp                  ; [bp]: IP, [bp + 2]: CS
        mov     bx, ax
        mov     al, LOG_INTERRUPT
        mov     cx, 6
        call    log_begin
        xchg    ax, bx
        stosw
        mov     ax, [bp]
        stosw
        mov     ax, [bp + 2]
        stosw
        call    log_end
        jmp     end_case

; The processor starts at FFFF:0000, 16 bytes below 1 MB.
        times   ROM_SIZE - 16 - ($ - $$) db 0FFh
        jmp     0F000h:reset
        times   ROM_SIZE - ($ - $$) db 0FFh
