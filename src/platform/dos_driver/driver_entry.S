// memtap.sys: the device header at offset 0 and the driver's strategy and
// interrupt entries. DOS loads the file at a paragraph boundary and calls
// both entries far, with CS = that segment: the strategy routine with ES:BX
// = the request, then the interrupt routine, which carries it out. The only
// request the driver answers is INIT: it runs the program there, on a stack
// of its own above the BSS, and returns to DOS with every register, the
// flags and DOS's stack as found. It keeps no memory: its end address is
// its own start.
//
// Request header: 02h command, 03h status, 0Dh units, 0Eh end address (on
// entry from DOS 5 on: the end of the memory the driver may use), 12h the
// CONFIG.SYS line after "DEVICE=", 17h (DOS 4 and later) 1 asks DOS to
// name the CONFIG.SYS line after an error. DOS fills in only what it
// passes: the driver writes every field it returns (units included).

// The C preprocessor predefines i386, which .arch needs as a name.
#undef i386

        .code16

        .section .device_header, "a"
        .globl dos_driver_header
dos_driver_header:
        .long   0xFFFFFFFF              // the next driver: DOS fills it in
dos_driver_attribute:
        .word   0x8000                  // a character device
        .word   driver_strategy
        .word   driver_interrupt
        .ascii  "MEMTAP$ "

        .section .startup, "ax"
        .arch   i8086
driver_strategy:
        movw    %bx, %cs:dos_driver_request
        movw    %es, %cs:dos_driver_request + 2
        lret

driver_interrupt:
        // 8086 code up to the processor test.
        pushf
        pushw   %ax
        pushw   %bx
        pushw   %cx
        pushw   %dx
        pushw   %si
        pushw   %di
        pushw   %bp
        pushw   %ds
        pushw   %es
        cld
        les     %cs:dos_driver_request, %bx
        cmpb    $0, %es:2(%bx)
        je      1f
        movw    $0x8103, %es:3(%bx)     // error, done: unknown command
        jmp     back_to_dos
1:      movb    $0x30, %ah              // DOS version: AL major
        int     $0x21
        movb    %al, %cs:dos_major
        call    dos_check_386
        jc      old_processor
        .arch   i386
        // DOS's 32-bit registers kept.
        pushal
        cmpb    $5, %cs:dos_major
        jb      old_dos

        // The end of the memory DOS offers must lie above the stack's top.
        les     %cs:dos_driver_request, %bx
        movzwl  %es:0x10(%bx), %eax
        shll    $4, %eax
        movzwl  %es:0x0E(%bx), %edx
        addl    %edx, %eax
        movw    %cs, %dx
        movzwl  %dx, %edx
        shll    $4, %edx
        addl    $__stack_limit, %edx
        cmpl    %eax, %edx
        ja      no_memory

        // DOS's stack kept; the program's own stack.
        movw    %ss, %cs:saved_ss
        movl    %esp, %cs:saved_esp
        movw    %cs, %ax
        movw    %ax, %ss
        movl    $__stack_limit, %esp
        movw    %ax, %ds
        movw    %ax, %es
        jmp     dos_enter_program

// dos_driver_return(status), called from the C++ code at its end: back on
// DOS's stack, and INIT ends with status 0 as done, any other as an error.
        .text
        .globl dos_driver_return
dos_driver_return:
        movb    %al, %cs:init_status    // the status, in EAX
        movw    %cs:saved_ss, %ss
        movl    %cs:saved_esp, %esp
        popal
        jmp     init_end

        .section .startup, "ax"
        .arch   i8086
old_processor:
        movw    $dos_banner_text, %si
        call    say
        movw    $english_refusal, %si
        movb    $6, %cs:init_status
        jmp     say_and_end
        .arch   i386
old_dos:
        popal
        movw    $old_dos_text, %si
        movb    $1, %cs:init_status
        jmp     say_and_end
no_memory:
        popal
        movw    $dos_no_memory_text, %si
        movb    $0xFE, %cs:init_status
        .arch   i8086
say_and_end:
        call    say

// The end of INIT, whichever way: the end address is the driver's start,
// so DOS keeps none of its memory. The header becomes a block device and
// the request reports no units: a DOS that links a character device into
// its chain whatever its end address drops a block device without units,
// so no DOS keeps a header in memory it gives to the next driver.
init_end:
        les     %cs:dos_driver_request, %bx
        movw    $0, %es:0x0E(%bx)
        movw    %cs, %es:0x10(%bx)
        movb    $0, %es:0x0D(%bx)
        movw    $0, %cs:dos_driver_attribute
        movw    $0x0100, %ax            // done
        xorw    %dx, %dx
        cmpb    $0, %cs:init_status
        je      1f
        movw    $0x810C, %ax            // error, done: general failure
        incw    %dx                     // DOS names the CONFIG.SYS line
        // The flag is written either way: DOS need not clear it.
1:      cmpb    $4, %cs:dos_major
        jb      2f
        movw    %dx, %es:0x17(%bx)
2:      movw    %ax, %es:3(%bx)
back_to_dos:
        popw    %es
        popw    %ds
        popw    %bp
        popw    %di
        popw    %si
        popw    %dx
        popw    %cx
        popw    %bx
        popw    %ax
        popf
        lret

// CS:SI, a '$'-terminated text, through INT 29h (fast console output),
// which works while CONFIG.SYS is processed.
say:
        movb    %cs:(%si), %al
        incw    %si
        cmpb    $'$', %al
        je      1f
        int     $0x29
        jmp     say
1:      ret

old_dos_text:
        .ascii  "memtap.sys needs DOS 5 / braucht DOS 5\r\n$"
        .arch   i386

        .data
        .globl dos_driver_request
dos_driver_request:
        .word   0, 0                    // offset, segment
saved_esp:
        .long   0
saved_ss:
        .word   0
dos_major:
        .byte   0
init_status:
        .byte   0

        .section .note.GNU-stack, "", @progbits
