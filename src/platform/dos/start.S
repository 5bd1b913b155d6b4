/* Entry of GHTITLE.COM: puts the machine in the state compiled code expects. */
    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    /* Code built with -m16 addresses through 32-bit registers and assumes
       a clear direction flag; DOS promises neither. */
    cld
    movzwl %sp, %esp

    /* The bss is not in the file: whatever memory held before is there. */
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb

    /* Compiled code returns with a 32-bit ret, so it is called that way,
       though this one never returns: it ends the program through DOS. */
    calll ghtitle_start
