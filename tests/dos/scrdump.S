/* SCRDUMP.COM: saves the text screen and the cursor to SCREEN.BIN, so that a
   test can see what DOS shows after a run. */
    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    movw $0x3c00, %ax           /* create SCREEN.BIN */
    xorw %cx, %cx
    movw $name, %dx
    int $0x21
    jc failed
    movw %ax, %bx

    /* 80 x 25 cells of character and attribute from the colour text page. */
    movw $0xb800, %ax
    xorw %dx, %dx
    movw $4000, %cx
    call write_from_segment
    /* The BIOS keeps the cursor of page 0 at 0040:0050, column then row. */
    movw $0x0040, %ax
    movw $2, %cx
    movw $0x50, %dx
    call write_from_segment

    movb $0x3e, %ah             /* close */
    int $0x21
    movw $0x4c00, %ax
    int $0x21
failed:
    movw $0x4c01, %ax
    int $0x21

/* Writes CX bytes from AX:DX to handle BX. */
write_from_segment:
    pushw %ds
    movw %ax, %ds
    movb $0x40, %ah
    int $0x21
    popw %ds
    ret

name:
    .asciz "SCREEN.BIN"
