// A resident INT 21h hook for the tests: the country query (AX = 3800h) is
// passed on to DOS, which fills the caller's buffer, and then answers with
// the code in country_hook_code, as a DOS set up for that country would.
// Every other call goes straight on to DOS.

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
        lret    $2
1:      ljmpw   *%cs:country_hook_previous

        .data
        .balign 4
        .globl country_hook_previous
country_hook_previous:
        .word   0, 0
        .globl country_hook_code
country_hook_code:
        .word   1

        .section .note.GNU-stack, "", @progbits
