; SPDX-License-Identifier: MIT
; The stand-in DOS of the tests, a ROM: no BIOS, and of DOS only what a
; .COM program asks for.  The DOS tests have this one model of DOS and run
; it on two machines, MAME's emulated PCs for their real processors and the
; CPU emulator for the watch on every memory access, so that what they
; prove rests on the same load, the same answers and the same record.
;
; After reset it waits for the job that the test writes into memory, then,
; case by case, lays out a PSP and the program as DOS 2.0 and later load a
; .COM, starts the program's own bytes at PSP:0100, answers its DOS calls
; as DOS does and records each in the log, until the program ends.
; Whatever else the program does (another service, a call DOS 1 lacks, an
; interrupt, an exception of a later processor) is recorded and ends the
; case.

        cpu     8086
        bits    16
        org     0E000h                  ; the top 8 KB below 1 MB: F000:E000

%include "dos.inc"

%ifdef MAP_FILE
        [map all MAP_FILE]              ; where the test finds the labels below
%endif

ROM_SIZE        equ     2000h
CARRY           equ     1
ACCESS_DENIED   equ     5               ; a write's error code
INVALID_HANDLE  equ     6               ; a read's

; Memory: the vectors and the stand-in's state at the bottom, then the job
; that the test writes, the log that it reads back, and the program's
; block, which ends at TOP_OF_MEMORY, half a megabyte, the most that every
; machine has, unless the case gives it less.
STATE           equ     500h            ; in segment 0
ROM_STACK       equ     7C00h           ; in segment 0
JOB_SEGMENT     equ     1000h
LOG_SEGMENT     equ     3000h
PSP_SEGMENT     equ     6000h
TOP_OF_MEMORY   equ     8000h

; The state, a word each.  The test writes "GO" once the job is in memory,
; and waits for "OK": the log is complete up to its end pointer.
state_go        equ     STATE + 0
state_done      equ     STATE + 2
state_log       equ     STATE + 4       ; far pointer: where the next record goes
state_case      equ     STATE + 8       ; the number of the case that runs
state_record    equ     STATE + 10      ; the segment of its record
state_writes    equ     STATE + 12      ; the writes it has made so far
state_caller    equ     STATE + 14      ; far pointer: the caller's frame in a DOS call
state_break     equ     STATE + 18      ; not 0 once the case's Ctrl+C has been pressed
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
case_version_bx equ     132             ; and BX and CX: the OEM and serial number
case_version_cx equ     134
case_fail_write equ     136             ; the write that fails, counted from 0; FFFFh none
case_fail_kind  equ     138             ; how it fails: FAIL_CARRY, FAIL_SHORT or FAIL_NOTHING
case_read_fails equ     140             ; not 0: the read fails with CF=1, AX=INVALID_HANDLE
case_entry_sp   equ     142             ; SP at the entry; 0 for where DOS sets it
case_registers  equ     144             ; AX, BX, CX, DX, SI, DI and BP at the entry
case_break      equ     158             ; not 0: Ctrl+C is pressed in the first read
FAIL_CARRY      equ     1               ; CF=1, AX=ACCESS_DENIED
FAIL_SHORT      equ     2               ; one byte fewer than asked
FAIL_NOTHING    equ     3               ; no byte at all, as on a full disk

; The entry's flags: interrupts off, as no interrupt controller is set up,
; and the direction flag set, since DOS promises nothing of it.
ENTRY_FLAGS     equ     0402h

; DOS 2 to 6 keep the caller's registers on the caller's stack, above the
; interrupt's return address and flags, and then switch to a stack of their
; own; a service reads the caller's registers there and leaves its answers
; there.  The frame, from the caller's SP once DOS has pushed them:
FRAME_AX        equ     0
FRAME_BX        equ     2
FRAME_CX        equ     4
FRAME_DX        equ     6
FRAME_DS        equ     14
FRAME_FLAGS     equ     22              ; after SI, DI, BP, DS, ES, IP and CS
FRAME_REGISTERS equ     18              ; the bytes of the nine registers below IP
; DOS 1 has no function above this one.
LAST_DOS_1_FUNCTION equ 2Eh

; The log: records one after the other, each a type byte, the payload's
; length as a word, and the payload.
LOG_CASE        equ     "C"             ; a case begins: its number
LOG_VERSION     equ     "V"             ; AH=30h
LOG_WRITE       equ     "W"             ; AH=40h: the handle, the count, the bytes
LOG_READ        equ     "R"             ; AH=3Fh: the handle, the count, the buffer's offset
LOG_STRING      equ     "S"             ; AH=09h: the bytes before the "$"
LOG_EXIT        equ     "E"             ; AH=4Ch: the status
LOG_INT20       equ     "T"             ; INT 20h
LOG_UNKNOWN     equ     "U"             ; any other AH, or one DOS 1 lacks: AX
LOG_INTERRUPT   equ     "X"             ; any other vector: its number, IP and CS
LOG_BREAK       equ     "B"             ; DOS's own INT 23h: Ctrl+C ends the program
LOG_FINISHED    equ     "Z"             ; every case has run
STRING_LIMIT    equ     1024            ; a "$" string longer than any the program has
; The most of a write's bytes that the log keeps: more than a program of
; 1 KB can write from its image, and little enough that a program gone
; wild cannot run the log into its own block in the calls it is allowed.
WRITE_LIMIT     equ     1024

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

; The caller's registers and stack as they were at its INT 21h, from the
; frame its entry pushed them in; interrupts stay as they are.
%macro caller_registers 0
        xor     ax, ax
        mov     ds, ax
        mov     ss, [state_caller + 2]
        mov     sp, [state_caller]
        pop     ax
        pop     bx
        pop     cx
        pop     dx
        pop     si
        pop     di
        pop     bp
        pop     ds
        pop     es
%endmacro

; Where the test finds the job, the log and the state.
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
        mov     word [state_break], 0
; DOS gives each program its own Ctrl+C handler back when it ends, so a
; program that set one leaves DOS's for the next.
        mov     word [23h * 4], int23
        mov     [23h * 4 + 2], cs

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
        mov     cx, COMMAND_TAIL / 2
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
        mov     [es:BLOCK_END], ax
        xor     si, si                  ; case_tail
        mov     di, COMMAND_TAIL
        mov     cx, 80h / 2
        rep     movsw

; The program's bytes at PSP:0100, as the file holds them.
        mov     ax, JOB_SEGMENT
        mov     ds, ax
        mov     si, job_com
        mov     di, 100h
        mov     cx, [job_com_size]
        rep     movsb

; The stack as DOS sets it, unless the case sets it elsewhere: at the top
; of the block, or of the segment when the block holds 64 KB or more, with
; a zero word on it, so that a RET from the entry reaches the INT 20h at
; PSP:0000.
        mov     ds, bx
        mov     ax, [case_entry_sp]
        test    ax, ax
        jnz     .stack
        mov     ax, 0FFFEh
        cmp     dx, 1000h
        jae     .stack
        mov     cl, 4
        shl     dx, cl
        dec     dx
        dec     dx
        xchg    ax, dx
.stack:
        mov     di, ax
        mov     word [es:di], 0
        sub     di, 6                   ; the entry's IRET frame, just below it
        mov     word [es:di], 100h
        mov     word [es:di + 2], PSP_SEGMENT
        mov     word [es:di + 4], ENTRY_FLAGS
        mov     ax, es
        mov     ss, ax
        mov     sp, di
; The registers as the case gives them: DOS sets AX by the FCBs' drives
; and leaves whatever it happens to in the others, so that the program may
; rely on none of them.
        mov     ax, [case_registers]
        mov     bx, [case_registers + 2]
        mov     cx, [case_registers + 4]
        mov     dx, [case_registers + 6]
        mov     si, [case_registers + 8]
        mov     di, [case_registers + 10]
        mov     bp, [case_registers + 12]
        push    es
        pop     ds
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

; ES: the record of the case that runs.  Keeps every other register.
case_to_es:
        push    ax
        xor     ax, ax
        mov     es, ax
        mov     es, [es:state_record]
        pop     ax
        ret

; Ends the record at ES:DI with the CX bytes at the caller's DS:DX.
; Takes DS:BP, the caller's frame.  Changes CX, SI, DI and ES.
log_caller_bytes:
        mov     si, [ds:bp + FRAME_DX]
        push    ds
        mov     ds, [ds:bp + FRAME_DS]
        rep     movsb
        pop     ds
        jmp     log_end

; Ends the case that runs: the next one starts.
end_case:
        xor     ax, ax
        mov     ds, ax
        inc     word [state_case]
        jmp     next_case

; The stand-in's DOS, entered with the caller's stack as DOS finds it.
int21:
        push    es
        push    ds
        push    bp
        push    di
        push    si
        push    dx
        push    cx
        push    bx
        push    ax
        cld                             ; the IRET gives the caller its own back
        xor     ax, ax
        mov     ds, ax
        mov     [state_caller], sp
        mov     [state_caller + 2], ss
        mov     ss, ax                  ; interrupts are off since the INT
        mov     sp, ROM_STACK
        lds     bp, [state_caller]
        and     byte [ds:bp + FRAME_FLAGS], ~CARRY
        call    dos_service
        caller_registers
        iret

; Each service takes DS:BP, the caller's frame, where it finds the
; caller's registers and leaves its answers; it may change any register
; but DS and BP, and returns, or ends the case.
dos_service:
        mov     ax, [ds:bp + FRAME_AX]
        call    case_to_es
        cmp     byte [es:case_version], 2
        jae     .dos_2
        cmp     ah, GET_VERSION
        je      dos_1_version
        cmp     ah, LAST_DOS_1_FUNCTION
        ja      dos_unknown
.dos_2:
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
dos_unknown:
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
        mov     cx, [ds:bp + FRAME_CX]
        cmp     cx, WRITE_LIMIT
        jbe     .logged
        mov     cx, WRITE_LIMIT
.logged:
        add     cx, 4
        mov     al, LOG_WRITE
        call    log_begin
        sub     cx, 4
        mov     ax, [ds:bp + FRAME_BX]
        stosw
        mov     ax, [ds:bp + FRAME_CX]
        stosw
        call    log_caller_bytes
        xor     ax, ax
        mov     es, ax
        mov     bx, [es:state_writes]
        inc     word [es:state_writes]
        call    case_to_es
        mov     ax, [ds:bp + FRAME_CX]
        cmp     bx, [es:case_fail_write]
        jne     answer
        mov     bx, [es:case_fail_kind]
        cmp     bx, FAIL_SHORT
        jne     .not_short
        dec     ax
        jmp     short answer
.not_short:
        xor     ax, ax
        cmp     bx, FAIL_NOTHING
        je      answer
        mov     ax, ACCESS_DENIED
        jmp     short answer_failure

; AH=3Fh: BX the handle, CX the count, DS:DX the buffer.  The input is at
; its end: nothing is read, unless the case makes the read fail.
dos_read:
        mov     al, LOG_READ
        mov     cx, 6
        call    log_begin
        mov     ax, [ds:bp + FRAME_BX]
        stosw
        mov     ax, [ds:bp + FRAME_CX]
        stosw
        mov     ax, [ds:bp + FRAME_DX]
        stosw
        call    log_end
        call    case_to_es
        xor     ax, ax
        cmp     [es:case_break], ax
        je      .no_break
        mov     es, ax
        xchg    ax, [es:state_break]    ; once a case, and not in the call again
        test    ax, ax
        jz      control_c
        call    case_to_es
        xor     ax, ax
.no_break:
        cmp     [es:case_read_fails], ax
        je      answer
        mov     ax, INVALID_HANDLE
; A service's end: AX its answer, or its error code with the carry set.
answer_failure:
        or      byte [ds:bp + FRAME_FLAGS], CARRY
answer:
        mov     [ds:bp + FRAME_AX], ax
        ret

; Ctrl+C pressed in the read, as DOS 2 and later handle it: the caller's
; registers and stack as they were at its INT 21h, and from there INT 23h.
; A handler that returns, through IRET or through RETF with the carry
; clear, has DOS make the same call again with the registers it left;
; RETF with the carry set, or DOS's own handler, int23, ends the program.
control_c:
        mov     word [es:state_break], 1
        caller_registers
        int     23h
        pushf                           ; the carry that a RETF leaves
        push    ds
        push    ax
        xor     ax, ax
        mov     ds, ax
        mov     ax, sp
        add     ax, 6                   ; SP as the handler left it
        sub     ax, [state_caller]
        cmp     ax, FRAME_REGISTERS     ; an IRET takes the INT's flags too
        pop     ax
        pop     ds
        je      .again
        popf
        jc      int23
        add     sp, 2                   ; the flags that a RETF leaves
        jmp     int21
.again:
        popf
        jmp     int21

; AH=30h: the version that the case asks for.
dos_version:
        call    log_version
        call    case_to_es
        mov     ax, [es:case_version]
        mov     [ds:bp + FRAME_AX], ax
        mov     ax, [es:case_version_bx]
        mov     [ds:bp + FRAME_BX], ax
        mov     ax, [es:case_version_cx]
        mov     [ds:bp + FRAME_CX], ax
        ret

; DOS 1 has no AH=30h: like any call it lacks, it sets AL=0 and leaves the
; rest.
dos_1_version:
        call    log_version
        mov     byte [ds:bp + FRAME_AX], 0
        ret

log_version:
        mov     al, LOG_VERSION
        xor     cx, cx
        call    log_begin
        jmp     log_end

; AH=09h: DS:DX the text, up to a "$".  AL comes back as the "$".
dos_string:
        mov     es, [ds:bp + FRAME_DS]
        mov     di, [ds:bp + FRAME_DX]
        mov     cx, STRING_LIMIT
        mov     al, "$"
        repne   scasb
        jne     .counted                ; without a "$", the limit's bytes
        dec     di
.counted:
        mov     cx, di
        sub     cx, [ds:bp + FRAME_DX]
        mov     al, LOG_STRING
        call    log_begin
        call    log_caller_bytes
        mov     byte [ds:bp + FRAME_AX], "$"
        ret

; AH=4Ch: AL the status.
dos_exit:
        mov     bx, [ds:bp + FRAME_AX]
        mov     al, LOG_EXIT
        mov     cx, 1
        call    log_begin
        xchg    ax, bx
        stosb
        call    log_end
        jmp     end_case

int20:
        stand_in_registers
        mov     al, LOG_INT20
        xor     cx, cx
        call    log_begin
        call    log_end
        jmp     end_case

; DOS's own INT 23h, which a program has unless it sets one: Ctrl+C ends
; it, with errorlevel 0.
int23:
        stand_in_registers
        mov     al, LOG_BREAK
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
        mov     si, [bp]
        mov     dx, [bp + 2]
        stand_in_registers
        mov     al, LOG_INTERRUPT
        mov     cx, 6
        call    log_begin
        xchg    ax, bx
        stosw
        xchg    ax, si
        stosw
        xchg    ax, dx
        stosw
        call    log_end
        jmp     end_case

; The processor starts at FFFF:0000, 16 bytes below 1 MB.
        times   ROM_SIZE - 16 - ($ - $$) db 0FFh
        jmp     0F000h:reset
        times   ROM_SIZE - ($ - $$) db 0FFh
