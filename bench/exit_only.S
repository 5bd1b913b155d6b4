// SPDX-License-Identifier: MIT
# The floor of this machine: a static program with no C library, whose
# whole run is the exit system call.  Anything ghtitle -e costs beyond it
# is start-up, the writes and the exit of a real program.
    .globl _start
_start:
    mov $231, %eax          # exit_group, as a C library's _exit makes it
    xor %edi, %edi
    syscall
    .section .note.GNU-stack, "", @progbits
