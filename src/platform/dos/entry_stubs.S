// What the entries of memtap.com (startup.S) and memtap.sys (dos_driver/)
// share: the processor test, the start of the C++ code, the exception entry
// stubs for vectors 06h and 0Dh, and the break and critical-error handlers.
//
// The C++ code is g++ -m16 code: near calls push a 32-bit return address
// (calll/retl), the first three arguments are in EAX, EDX and ECX
// (-mregparm=3), and it addresses its stack through ESP, whose upper half
// must be zero.

// The C preprocessor predefines i386, which .arch needs as a name.
#undef i386

        .code16
        .text

// The processor test, in 8086 code (a near call with a 16-bit return
// address): carry set for a processor before the 386. The 8086 and 80186
// keep FLAGS bits 12..15 set, the 286 in real mode keeps them clear; only a
// 386 or later lets a program change them. Changes AX and CX.
        .arch   i8086
        .globl dos_check_386
dos_check_386:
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
        je      1f
        movw    %cx, %ax
        orw     $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %cx
        popfw
        testw   $0xF000, %ax
        jz      1f
        clc
        ret
1:      stc
        ret

// Texts of the entries, '$'-terminated.
        .globl dos_banner_text, english_refusal, dos_no_memory_text
dos_no_memory_text:
        .ascii  "Not enough memory / Zu wenig Speicher\r\n$"
dos_banner_text:
        .ascii  "Pentium Pro Chipset / Memory Type Range Register\r\n$"
english_refusal:
        .ascii  "Sorry, I'm only responsible for PPro\r\n$"
        .arch   i386

// The start of the C++ code, jumped to with CS = DS = ES = SS, DF clear and
// ESP at the top of the stack above the BSS: the BSS zeroed (the stack is
// not touched), static constructors, dos_start.
        .globl dos_enter_program
dos_enter_program:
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
        // dos_start never returns; should it, end through terminate anyway.
        movl    $255, %eax
        calll   _Z9terminateh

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
        movl    %ecx, %eax
        calll   *dos_trap_handlers(%bx)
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

// real_mode_int_10, _16 and _21 (dos_internal.h): EAX points to the
// RealModeRegisters {ax, bx, cx, dx: words at 0, 2, 4, 6; carry and zero:
// bytes at 8 and 9} that receive the registers after the call, EDX holds
// BX:AX and ECX DX:CX for it (the upper halves of the four registers are
// 0). Each entry takes its INT into SI; the call around it is one. EBX, ESI,
// EDI and EBP are the caller's and kept, whatever the BIOS or DOS does with
// them.
        .globl real_mode_int_10, real_mode_int_16, real_mode_int_21
real_mode_int_10:
        pushl   %esi
        movw    $int_10, %si
        jmp     real_mode_int
real_mode_int_16:
        pushl   %esi
        movw    $int_16, %si
        jmp     real_mode_int
real_mode_int_21:
        pushl   %esi
        movw    $int_21, %si
real_mode_int:
        pushl   %ebp
        pushl   %edi
        pushl   %ebx
        pushw   %ax
        movzwl  %dx, %eax
        movl    %edx, %ebx
        shrl    $16, %ebx
        movl    %ecx, %edx
        shrl    $16, %edx
        movzwl  %cx, %ecx
        pushfw
        callw   *%si
        pushfw
        popw    %si
        popfw
        popw    %di
        movw    %ax, (%di)
        movw    %bx, 2(%di)
        movw    %cx, 4(%di)
        movw    %dx, 6(%di)
        movw    %si, %ax
        andb    $0x01, %al
        movb    %al, 8(%di)
        movw    %si, %ax
        shrb    $6, %al
        andb    $0x01, %al
        movb    %al, 9(%di)
        popl    %ebx
        popl    %edi
        popl    %ebp
        popl    %esi
        retl
int_10: int     $0x10
        retw
int_16: int     $0x16
        retw
int_21: int     $0x21
        retw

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
