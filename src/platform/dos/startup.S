// memtap.com: the entry at 100h, the exception entry stubs for vectors 06h
// and 0Dh, and the break handler. Real mode, tiny model: DOS starts a .COM
// with CS = DS = ES = SS = the PSP's segment and SP at the top of the memory
// it gave the program (FFFEh when a whole segment is free).
//
// The C++ code is g++ -m16 code: near calls push a 32-bit return address
// (calll/retl), arguments are 32-bit stack slots, and it addresses its stack
// through ESP, whose upper half must be zero.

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
        // Everything after this test is 386 code. The 8086 and 80186 keep
        // FLAGS bits 12..15 set, the 286 in real mode keeps them clear; only
        // a 386 or later lets a program change them. An older processor is
        // refused here, in 8086 code, as the core refuses every processor
        // that is not a Pentium Pro (status 6).
        pushfw
        popw    %ax
        movw    %ax, %cx
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      not_386
        movw    %cx, %ax
        orw     $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %cx
        popfw
        testw   $0xF000, %ax
        jz      not_386
        .arch   i386

        movzwl  %sp, %esp
        cmpl    $__stack_limit, %esp
        jb      no_memory

        // Zero the BSS (the stack above it is not touched).
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb

        // Static constructors, should the C++ code ever have any.
        movw    $__init_array_start, %si
1:      cmpw    $__init_array_end, %si
        jae     2f
        calll   *(%si)
        addw    $4, %si
        jmp     1b
2:
        calll   dos_start
        // dos_start never returns; should it, end the process anyway.
        movw    $0x4CFF, %ax
        int     $0x21

no_memory:
        movw    $no_memory_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4CFE, %ax
        int     $0x21

no_memory_text:
        .ascii  "Not enough memory / Zu wenig Speicher\r\n$"

// The refusal of a processor before the 386: the banner and the message in
// the language of the country code (49 gives German), on standard output.
        .arch   i8086
not_386:
        movw    $0x3800, %ax
        xorw    %bx, %bx
        movw    $0x80, %dx              // 42 bytes of country information
        int     $0x21
        movw    $banner_text, %dx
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

banner_text:
        .ascii  "Pentium Pro Chipset / Memory Type Range Register\r\n$"
german_refusal:
        .ascii  "Sorry, ich bin nur f\x81r PPro zust\x84ndig\r\n$"
english_refusal:
        .ascii  "Sorry, I'm only responsible for PPro\r\n$"
        .arch   i386

// Exception entry stubs. In real mode the processor pushes FLAGS, CS and IP
// (the address of the faulting instruction) and no error code, and clears
// IF. The stub keeps every register, switches to a stack of its own in the
// program's segment (the fault may come with any SS), copies IP, CS and
// FLAGS into a TrapFrame there, calls the C++ handler with its address,
// writes IP, CS and FLAGS back into the interrupted stack and returns with
// IRET. BX selects the handler: 0 for vector 06h, 4 for vector 0Dh.
//
// The interrupted SS:ESP is kept on the stub's stack, not in one fixed
// place, and a fault that comes while that stack is in use (inside a
// handler) goes on below the frames there instead of starting over at the
// top: the outer entry finds its frame and its way back intact.

        .text
        .globl dos_trap_entry_06
dos_trap_entry_06:
        pushw   %bx
        movw    $0, %bx
        jmp     trap_common

        .globl dos_trap_entry_0d
dos_trap_entry_0d:
        pushw   %bx
        movw    $4, %bx

trap_common:
        pushw   %ds
        pushw   %es
        pushal
        // Interrupted stack from BP: 32 bytes of registers, ES, DS, BX,
        // then IP at 38, CS at 40, FLAGS at 42.
        movw    %sp, %bp
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ss, %cx
        movl    %esp, %edx
        cmpw    %ax, %cx
        jne     1f
        cmpl    $trap_stack, %esp
        jb      1f
        cmpl    $trap_stack_top, %esp
        jbe     2f
1:      movw    %ax, %ss
        movl    $trap_stack_top, %esp
2:      pushw   %cx
        pushl   %edx
        movw    %cx, %es
        pushw   %es:42(%bp)
        pushw   %es:40(%bp)
        pushw   %es:38(%bp)
        movzwl  %sp, %ecx
        movw    %ax, %es
        cld
        cmpl    $0, dos_trap_handlers(%bx)
        je      3f
        pushl   %ecx
        calll   *dos_trap_handlers(%bx)
        addl    $4, %esp
3:
        // The handler keeps EBP (the calling convention's), so BP still
        // addresses the interrupted stack.
        popw    %ax
        popw    %cx
        popw    %dx
        popl    %esi
        popw    %di
        movw    %di, %es
        movw    %ax, %es:38(%bp)
        movw    %cx, %es:40(%bp)
        movw    %dx, %es:42(%bp)
        movw    %di, %ss
        movl    %esi, %esp
        popal
        popw    %es
        popw    %ds
        popw    %bx
        iret

// Break handler for INT 1Bh (the BIOS keyboard handler's Ctrl-Break) and
// INT 23h (DOS's Ctrl-C): note the request and go on; the console notices
// it at its next output or key read. The BIOS's Ctrl-Break bit (bit 7 of
// 0040:0071h) is cleared, so that DOS does not take the break once more
// (take_break_request in dos_internal.h). Returning with IRET from INT 23h
// tells DOS to continue the interrupted call; IRET also restores the flags.
        .globl dos_break_entry
dos_break_entry:
        movb    $1, %cs:dos_break_flag
        pushw   %ds
        pushw   $0x0040
        popw    %ds
        andb    $0x7F, 0x0071
        popw    %ds
        iret

// Critical error handler for INT 24h: AL = 3 makes DOS fail the call, which
// then returns with the carry flag set to the program.
        .globl dos_critical_error_entry
dos_critical_error_entry:
        movb    $3, %al
        iret

        .bss
        .globl dos_break_flag
dos_break_flag:
        .byte   0
        .balign 4
        .globl dos_trap_handlers
dos_trap_handlers:
        .long   0, 0
        .balign 4
trap_stack:
        .space  512
trap_stack_top:

        .section .note.GNU-stack, "", @progbits
