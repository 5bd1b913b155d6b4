// SPDX-License-Identifier: MIT
# The floor of ghtitle's work: a static program with no C library that
# makes the writes of `ghtitle -e`, the same bytes in the same chunks, and
# exits.  What ghtitle -e costs beyond it is its C library and its own code.
# bench/run records the writes and generates writes.inc: `screen`, the
# bytes, and `lengths`, one .quad a write, ended by a 0.
    .globl _start
_start:
    lea screen(%rip), %rsi
    lea lengths(%rip), %rbx
.Lnext:
    mov (%rbx), %rdx
    test %rdx, %rdx
    jz .Lexit
    mov $1, %eax            # write, to standard output
    mov $1, %edi
    syscall
    add %rdx, %rsi          # the next chunk starts where this one ended
    add $8, %rbx
    jmp .Lnext
.Lexit:
    mov $231, %eax          # exit_group, status 0, as exit_only makes it
    xor %edi, %edi
    syscall

    .section .rodata
#include "writes.inc"
    .section .note.GNU-stack, "", @progbits
