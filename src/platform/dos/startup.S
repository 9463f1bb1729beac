// memtap.com: the entry at 100h. Real mode, tiny model: DOS starts a .COM
// with CS = DS = ES = SS = the PSP's segment and SP at the top of the memory
// it gave the program (FFFEh when a whole segment is free). How the C++
// code calls and uses its stack: entry_stubs.S.

// The C preprocessor predefines i386, which .arch needs as a name.
#undef i386

        .code16

        .section .startup, "ax"
        .globl _start
_start:
        // The assembler holds this part to the 8086's instructions (a far
        // conditional jump becomes a short one over a JMP).
        .arch   i8086
        cld
        // An older processor is refused here, in 8086 code, as the core
        // refuses every processor that is not a Pentium Pro (status 6).
        call    dos_check_386
        jc      not_386
        .arch   i386

        movzwl  %sp, %esp
        cmpl    $__stack_limit, %esp
        jb      no_memory
        jmp     dos_enter_program

no_memory:
        movw    $dos_no_memory_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4CFE, %ax
        int     $0x21

// The refusal of a processor before the 386: the banner and the message in
// the language of the country code (49 gives German), on standard output.
        .arch   i8086
not_386:
        movw    $0x3800, %ax
        xorw    %bx, %bx
        movw    $0x80, %dx              // 42 bytes of country information
        int     $0x21
        movw    $dos_banner_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $english_refusal, %dx
        cmpw    $49, %bx
        jne     3f
        movw    $german_refusal, %dx
3:      movb    $0x09, %ah
        int     $0x21
        movw    $0x4C06, %ax
        int     $0x21

german_refusal:
        .ascii  "Sorry, ich bin nur f\x81r PPro zust\x84ndig\r\n$"
        .arch   i386

        .section .note.GNU-stack, "", @progbits
