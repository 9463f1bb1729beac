/* memtap.sys: a DOS device driver in one 64 KB segment from origin 0: the
   device header at offset 0, the code and data, the BSS, and the stack at
   the top. DOS loads it at a paragraph boundary, CS = its segment. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(dos_driver_header)

/* Room the stack needs above the BSS. */
STACK_SIZE = 0x1000;

SECTIONS
{
    . = 0;
    .text : {
        KEEP(*(.device_header))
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

ASSERT(dos_driver_header == 0, "the device header must be at offset 0")
ASSERT(__image_end < 0x10000, "memtap.sys reaches 64 KB")
ASSERT(__stack_limit <= 0xFFFE, "code, data, BSS and stack do not fit in one 64 KB segment")
