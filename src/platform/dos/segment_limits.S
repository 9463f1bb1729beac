// The segment limits of ES and FS, set through a few instructions of
// protected mode: flat real mode for W, and back. A real-mode segment load
// changes a segment's base but keeps the limit of its descriptor cache, so
// ES and FS loaded in protected mode with a 4 GB limit reach all memory
// through 32-bit offsets once the processor is back in real mode, until
// this loads them with 64 KB limits again.
//
// Called from the C++ code (calll, -mregparm=3): EAX the selector, 08h for
// the 4 GB limit or 10h for 64 KB; EDX what FS holds afterwards. ES holds
// the program's segment afterwards, as the C++ code needs it.

        .code16
        .text

        .globl dos_segment_limits
dos_segment_limits:
        pushl   %ebx
        pushfw
        cli
        movw    %ax, %bx
        // An NMI while PE is set would meet the real-mode vector table as
        // an IDT and shut the processor down. Port 61h's bits 2 and 3 switch
        // off the PC's two NMI sources (SERR#, IOCHK#), and unlike the mask
        // in port 70h the port reads back: it is put back as found.
        inb     $0x61, %al
        movb    %al, %ch
        orb     $0x0C, %al
        outb    %al, $0x61
        // The GDT's linear address: the program's segment * 16 + offset.
        xorl    %eax, %eax
        movw    %cs, %ax
        shll    $4, %eax
        addl    $dos_gdt, %eax
        movl    %eax, dos_gdt + 2
        lgdt    dos_gdt
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     1f
1:      movw    %bx, %es
        movw    %bx, %fs
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     2f
2:      movw    %cs, %ax
        movw    %ax, %es
        movw    %dx, %fs
        movb    %ch, %al
        outb    %al, $0x61
        popfw
        popl    %ebx
        retl

        .data
        .balign 8
// Selector 0 is never loaded, so its eight bytes hold the pseudo-descriptor
// that LGDT reads: the limit, then the base written above.
dos_gdt:
        .word   23
        .long   0
        .word   0
        // 08h: data, read and write, base 0, limit FFFFFh pages (4 GB)
        .byte   0xFF, 0xFF, 0, 0, 0, 0x93, 0x8F, 0
        // 10h: the same with a limit of FFFFh bytes
        .byte   0xFF, 0xFF, 0, 0, 0, 0x93, 0, 0

        .section .note.GNU-stack, "", @progbits
