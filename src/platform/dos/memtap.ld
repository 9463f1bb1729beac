/* memtap.com: a tiny-model DOS program. One segment holds the PSP (00h..FFh),
   the code and data from 100h on, the BSS, and the stack at the top. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Room the stack needs above the BSS. */
STACK_SIZE = 0x1000;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .data : {
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(.init_array .init_array.* .ctors .ctors.*))
        __init_array_end = .;
        *(.data .data.*)
    }
    __image_end = .;
    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    __stack_limit = __bss_end + STACK_SIZE;

    /DISCARD/ : {
        *(.eh_frame .eh_frame_hdr .note .note.* .comment .fini_array .dtors)
    }
}

ASSERT(__image_end - 0x100 < 0x10000, "memtap.com reaches 64 KB")
ASSERT(__stack_limit <= 0xFFFE, "code, data, BSS and stack do not fit in one 64 KB segment")
