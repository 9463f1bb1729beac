/* memtap.com and memtap.sys: one 64 KB segment each. The link sets
   memtap_origin (--defsym): 100h for memtap.com, a tiny-model DOS program
   whose PSP fills 00h..FFh; 0 for memtap.sys, a device driver with its
   header at offset 0. Then the code and data, the BSS, and the stack at
   the top. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)

/* Room the stack needs above the BSS. */
STACK_SIZE = 0x1000;

SECTIONS
{
    . = memtap_origin;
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

ASSERT(__image_end - memtap_origin < 0x10000, "the program reaches 64 KB")
ASSERT(__stack_limit <= 0xFFFE, "code, data, BSS and stack do not fit in one 64 KB segment")
