/* Lays GHTITLE.COM out as DOS loads it: one segment, the image at 0x100. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The command tail sits in the PSP, before the image. */
psp_command_tail = 0x80;

SECTIONS
{
    . = 0x100;
    .text : {
        /* DOS starts a .COM at its first byte. */
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }

    /* Nothing runs constructors in this program. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "GHTITLE.COM runs no global constructors")

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
