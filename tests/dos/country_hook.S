// A resident INT 21h hook for the tests: the country query (AX = 3800h) is
// passed on to DOS, which fills the caller's buffer, and then answers with
// the code in country_hook_code, as a DOS set up for that country would.
// Every other call goes straight on to DOS.
//
// With country_hook_clobber set, every call returns with the upper halves of
// EAX, EBX, ECX, EDX, ESI, EDI and EBP changed: DOS documents only the 16-bit
// registers, and a DOS or a resident program that uses the 32-bit ones
// without saving them is within its rights.

        .code16
        .text
        .globl country_hook_entry
country_hook_entry:
        cmpw    $0x3800, %ax
        jne     1f
        pushfw
        lcallw  *%cs:country_hook_previous
        movw    %cs:country_hook_code, %bx
        clc
        jmp     3f
1:      cmpb    $0, %cs:country_hook_clobber
        je      2f
        pushfw
        lcallw  *%cs:country_hook_previous
3:      pushfw
        cmpb    $0, %cs:country_hook_clobber
        je      4f
        .irp    reg, eax, ebx, ecx, edx, esi, edi, ebp
        xorl    $0xDEAD0000, %\reg
        .endr
4:      popfw
        lret    $2
2:      ljmpw   *%cs:country_hook_previous

        .data
        .balign 4
        .globl country_hook_previous
country_hook_previous:
        .word   0, 0
        .globl country_hook_code
country_hook_code:
        .word   1
        .globl country_hook_clobber
country_hook_clobber:
        .byte   0

        .section .note.GNU-stack, "", @progbits
