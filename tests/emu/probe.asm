; probe.com: reports what the emulated machine and the boot floppy's DOS
; stand-in give a program, read by means of its own, so that the tests can
; hold memtap's screens against it: the country code and the handle table
; entry, the command tail, CPUID's vendor and signature, CR0, the host
; bridge and the display adapter read through configuration mechanism #1
; (ports CF8h/CFCh, not the PCI BIOS), and the MTRRs and MSR 1E0h read
; with RDMSR under a #GP guard. The display adapter's base address
; registers are sized the usual way (all ones written to each), not by
; memtap's trial addresses, and its VBE BIOS is asked for its first linear
; mode's PhysBasePtr.
;
; Letters in the command tail add checks of the harness itself:
;   V  leave vector 60h pointing into the probe (the harness must say so)
;   S  write "PROBE" into the top left of the text screen
;   K  read three keys through INT 16h and report them
; and checks of what W leaves and measures:
;   L  whether a read at offset 10000h through ES and through FS faults,
;      as it must with the 64 KB limits of real mode
;   C  checksums of the text pages B9000h..BFFFFh and of the 4 KB at the
;      display adapter's base + 40000h (copied down with INT 15h AH=87h),
;      the BIOS's active page and its offset, and the A20 gate's state
;   G  close the A20 gate (port 92h, bit 1), O open it, before C looks
;   T  the time-stamp counter across 12 ticks of the BIOS's tick count at
;      0040:006Ch (65536 PIT periods each, 0.66 s: an emulator that runs
;      late by some milliseconds at a tick under load errs by well under
;      1 %; the count stays within 32 bits up to a 6 GHz host's counter)
; The first digit of the tail is the exit status (0 when there is none).
;
;   nasm -f bin -o probe.com probe.asm

bits 16
cpu 686
org 100h

start:
        cld
        ; country and the handle table entry of standard output
        mov     si, t_country
        call    say
        mov     ax, 3800h
        mov     dx, country_buffer
        xor     bx, bx
        int     21h
        mov     ax, bx
        call    say_decimal
        mov     si, t_psp19
        call    say
        mov     al, [19h]
        call    say_hex2
        mov     si, t_tail
        call    say
        movzx   cx, byte [80h]
        mov     dx, 81h
        mov     bx, 1
        mov     ah, 40h
        int     21h
        mov     si, t_close
        call    say

        ; the processor's signature (a Pentium Pro class processor has CPUID)
        mov     si, t_cpuid
        call    say
        xor     eax, eax
        cpuid
        mov     [vendor], ebx
        mov     [vendor + 4], edx
        mov     [vendor + 8], ecx
        mov     si, vendor
        call    say
        mov     si, t_signature
        call    say
        mov     eax, 1
        cpuid
        call    say_hex8
        call    newline

        ; CR0: whether the caches are on (CD, NW) after the program before
        mov     si, t_cr0
        call    say
        mov     eax, cr0
        call    say_hex8
        call    newline

        ; host bridge 00:00.0
        mov     si, t_host
        call    say
        xor     ebx, ebx                ; bus 0, device 0, function 0
        mov     bl, 0
        call    config_read             ; vendor and device
        push    eax
        call    say_hex4
        mov     al, ':'
        call    say_char
        pop     eax
        shr     eax, 16
        call    say_hex4
        mov     si, t_rev
        call    say
        mov     bl, 08h
        call    config_read
        call    say_hex2
        mov     si, t_reg53
        call    say
        mov     bl, 50h
        call    config_read
        shr     eax, 24
        call    say_hex2
        call    newline

        ; the first VGA-compatible controller on bus 0
        xor     ebx, ebx
.device:
        mov     bl, 08h
        call    config_read
        shr     eax, 8
        cmp     eax, 030000h
        je      .vga
        add     bh, 08h                 ; next device, until all 32 are seen
        jnc     .device
        mov     si, t_no_vga
        call    say
        jmp     .msrs
.vga:   mov     si, t_vga
        call    say
        mov     ax, bx
        shr     ax, 11
        call    say_hex2
        mov     si, t_bar0
        call    say
        mov     bl, 10h
        call    config_read
        call    say_hex8
        push    eax
        and     al, 0F0h
        mov     [frame_base], eax
        pop     eax
        ; its size, the usual way: all ones in, the decoded bits back out,
        ; the address put back at once
        push    eax
        mov     si, t_size
        call    say
        pop     esi
        mov     bl, 10h
        cli
        mov     eax, 0FFFFFFFFh
        call    config_write
        call    config_read
        xchg    eax, esi
        call    config_write
        sti
        mov     eax, esi
        and     eax, 0FFFFFFF0h
        neg     eax
        call    say_hex8
        call    newline

        ; base address registers 0..5 the same way: each as found (barN)
        ; and what all ones leave in it (maskN), the value put back at once
        mov     si, t_bars
        call    say
        mov     bl, 10h
.bar:   mov     al, bl
        sub     al, 10h
        shr     al, 2
        mov     [bar_number], al
        cmp     bl, 10h
        je      .bar_mask               ; bar0 is on the line above
        mov     si, t_bar
        call    say_numbered
        call    config_read
        call    say_hex8
.bar_mask:
        mov     si, t_mask
        call    say_numbered
        call    config_read
        mov     [bar_value], eax
        cli
        mov     eax, 0FFFFFFFFh
        call    config_write
        call    config_read
        push    eax
        mov     eax, [bar_value]
        call    config_write
        sti
        pop     eax
        call    say_hex8
        add     bl, 4
        cmp     bl, 28h
        jb      .bar
        call    newline

        ; the VBE BIOS: its version, and the first linear mode of its mode
        ; list with that mode's PhysBasePtr
        mov     si, t_vbe
        call    say
        push    ds
        pop     es
        mov     di, vbe_info
        mov     cx, 512
        xor     al, al
        rep stosb
        mov     dword [vbe_info], 'VBE2'
        mov     ax, 4F00h
        mov     di, vbe_info
        push    ds
        push    es
        int     10h
        pop     es
        pop     ds
        cmp     ax, 004Fh
        jne     .no_vbe
        cmp     dword [vbe_info], 'VESA'
        jne     .no_vbe
        mov     si, t_version
        call    say
        mov     ax, [vbe_info + 4]
        call    say_hex4
        cmp     word [vbe_info + 4], 0200h
        jb      .no_lfb
        mov     eax, [vbe_info + 0Eh]
        mov     [mode_pointer], eax
        mov     word [modes_left], 256
.mode:  dec     word [modes_left]
        jz      .no_lfb
        push    es
        les     si, [mode_pointer]
        mov     cx, [es:si]
        pop     es
        cmp     cx, 0FFFFh
        je      .no_lfb
        add     word [mode_pointer], 2
        mov     [mode_number], cx
        mov     di, mode_info
        push    cx
        mov     cx, 256
        xor     al, al
        rep stosb
        pop     cx
        mov     ax, 4F01h
        mov     di, mode_info
        push    ds
        push    es
        int     10h
        pop     es
        pop     ds
        cmp     ax, 004Fh
        jne     .mode
        test    byte [mode_info], 80h
        jz      .mode
        mov     si, t_mode
        call    say
        mov     ax, [mode_number]
        call    say_hex4
        mov     si, t_lfb
        call    say
        mov     eax, [mode_info + 28h]
        call    say_hex8
        jmp     .vbe_done
.no_lfb:
        mov     si, t_lfb_none
        call    say
        jmp     .vbe_done
.no_vbe:
        mov     si, t_none
        call    say
.vbe_done:
        call    newline

.msrs:
        ; the general-protection guard on vector 0Dh
        mov     ax, 350Dh
        int     21h
        mov     [old_0d], bx
        mov     [old_0d + 2], es
        mov     word [trap_skip], 2     ; RDMSR
        mov     ax, 250Dh
        mov     dx, gp_trap
        int     21h
        mov     si, msr_list
.msr:   lodsw
        cmp     ax, 0FFFFh
        je      .msrs_done
        push    si
        movzx   ecx, ax
        mov     si, t_msr
        call    say
        mov     ax, cx
        call    say_hex4
        mov     si, t_equals
        call    say
        mov     byte [gp_seen], 0
        xor     eax, eax
        xor     edx, edx
        cli
        rdmsr
        sti
        cmp     byte [gp_seen], 0
        jne     .fault
        push    eax
        mov     eax, edx
        call    say_hex8
        mov     al, ':'
        call    say_char
        pop     eax
        call    say_hex8
        jmp     .msr_done
.fault: mov     si, t_faults
        call    say
.msr_done:
        call    newline
        pop     si
        jmp     .msr
.msrs_done:
        call    restore_0d

        ; W's checks, by letters of the tail (L before C: the BIOS's block
        ; move enters protected mode itself)
        mov     al, 'G'
        call    tail_has
        jne     .no_close
        in      al, 92h
        and     al, 0FCh                ; bit 0 would reset the processor
        out     92h, al
.no_close:
        mov     al, 'O'
        call    tail_has
        jne     .no_open
        in      al, 92h
        and     al, 0FCh
        or      al, 02h
        out     92h, al
.no_open:
        mov     al, 'L'
        call    tail_has
        jne     .no_limits
        mov     ax, 350Dh
        int     21h
        mov     [old_0d], bx
        mov     [old_0d + 2], es
        mov     word [trap_skip], 4     ; a read through ESI with a prefix
        mov     ax, 250Dh
        mov     dx, gp_trap
        int     21h
        mov     si, t_limits
        call    say
        mov     esi, 10000h
        mov     byte [gp_seen], 0
        mov     al, [es:esi]            ; 4 bytes, which gp_trap steps over
        call    say_fault
        mov     si, t_limits_fs
        call    say
        mov     esi, 10000h
        mov     byte [gp_seen], 0
        mov     al, [fs:esi]            ; 4 bytes
        call    say_fault
        call    newline
        call    restore_0d
.no_limits:
        mov     al, 'C'
        call    tail_has
        jne     .no_sums
        mov     si, t_pages
        call    say
        push    ds
        mov     ax, 0B900h
        mov     ds, ax
        xor     si, si
        mov     cx, 7000h / 4
        call    checksum
        pop     ds
        call    say_hex8
        mov     si, t_frame_sum
        call    say
        ; the block move's descriptors: source at entry 2, target at 3
        mov     eax, [frame_base]
        add     eax, 40000h
        mov     [move_gdt + 10h + 2], ax
        shr     eax, 16
        mov     [move_gdt + 10h + 4], al
        mov     [move_gdt + 10h + 7], ah
        xor     eax, eax
        mov     ax, ds
        shl     eax, 4
        add     eax, frame_copy
        mov     [move_gdt + 18h + 2], ax
        shr     eax, 16
        mov     [move_gdt + 18h + 4], al
        mov     [move_gdt + 18h + 7], ah
        mov     ah, 87h
        mov     cx, 1000h / 2
        mov     si, move_gdt
        int     15h
        jc      .no_copy
        mov     si, frame_copy
        mov     cx, 1000h / 4
        call    checksum
        call    say_hex8
        jmp     .page
.no_copy:
        mov     si, t_none
        call    say
.page:  mov     si, t_page
        call    say
        push    es
        mov     ax, 40h
        mov     es, ax
        mov     al, [es:62h]
        call    say_hex2
        mov     si, t_page_offset
        call    say
        mov     ax, [es:4Eh]
        call    say_hex4
        ; A20: the byte at 0000:0500h seen again at FFFF:0510h?
        mov     si, t_a20
        call    say
        xor     ax, ax
        mov     es, ax
        mov     ax, 0FFFFh
        mov     fs, ax
        cli
        mov     al, [es:500h]
        mov     ah, al
        not     al
        mov     [es:500h], al
        cmp     al, [fs:510h]
        mov     [es:500h], ah
        sti
        pop     es
        mov     si, t_on
        jne     .a20
        mov     si, t_off
.a20:   call    say
        call    newline
.no_sums:
        mov     al, 'T'
        call    tail_has
        jne     .no_tsc
        mov     si, t_tsc
        call    say
        push    es
        mov     ax, 40h
        mov     es, ax
        sti
        mov     bx, [es:6Ch]
.edge:  cmp     bx, [es:6Ch]
        je      .edge
        rdtsc
        mov     ecx, eax
        mov     bx, [es:6Ch]
        add     bx, 12
.ticks: cmp     bx, [es:6Ch]
        jne     .ticks
        rdtsc
        sub     eax, ecx
        pop     es
        call    say_hex8
        call    newline
.no_tsc:

        ; the harness checks, by letters of the tail
        mov     al, 'S'
        call    tail_has
        jne     .no_screen
        push    es
        mov     ax, 0B800h
        mov     es, ax
        mov     si, t_screen_word
        xor     di, di
.sc:    lodsb
        or      al, al
        jz      .sc_done
        mov     ah, 1Eh
        stosw
        jmp     .sc
.sc_done:
        pop     es
.no_screen:
        mov     al, 'K'
        call    tail_has
        jne     .no_keys
        mov     cx, 3
.key:   mov     si, t_key
        call    say
        mov     ah, 01h
        int     16h
        jz      .none_waiting
        mov     si, t_waiting
        call    say
.none_waiting:
        xor     ah, ah
        int     16h
        call    say_hex4
        call    newline
        loop    .key
.no_keys:
        mov     al, 'V'
        call    tail_has
        jne     .no_vector
        mov     ax, 2560h
        mov     dx, gp_trap
        int     21h
.no_vector:
        ; exit status: the first digit of the tail
        movzx   cx, byte [80h]
        mov     si, 81h
        xor     al, al
.digit: jcxz    .exit
        mov     ah, [si]
        inc     si
        dec     cx
        cmp     ah, '0'
        jb      .digit
        cmp     ah, '9'
        ja      .digit
        mov     al, ah
        sub     al, '0'
.exit:  mov     ah, 4Ch
        int     21h

; ZF set when the command tail holds the character AL
tail_has:
        movzx   cx, byte [80h]
        mov     di, 81h
        jcxz    .no
        repne scasb
        ret
.no:    or      sp, sp
        ret

; #GP in real mode (no error code): step over the faulting instruction,
; trap_skip bytes long
gp_trap:
        push    bp
        mov     bp, sp
        push    ax
        mov     ax, [cs:trap_skip]
        add     [bp + 2], ax
        mov     byte [cs:gp_seen], 1
        pop     ax
        pop     bp
        iret

; Vector 0Dh back as found (saved in old_0d), and ES = DS again.
restore_0d:
        push    ds
        mov     ax, 250Dh
        mov     dx, [old_0d]
        mov     ds, [old_0d + 2]
        int     21h
        pop     ds
        push    ds
        pop     es
        ret

say_fault:
        mov     si, t_reads
        cmp     byte [gp_seen], 0
        je      .say
        mov     si, t_faults
.say:   jmp     say

; EAX := the dwords at DS:SI, CX of them, each added to the sum rotated
checksum:
        xor     edx, edx
.add:   rol     edx, 1
        add     edx, [si]
        add     si, 4
        loop    .add
        mov     eax, edx
        ret

; EAX := dword register BL of bus 0, device/function BH (device << 3 | fn)
config_read:
        push    dx
        movzx   eax, bx
        and     al, 0FCh
        or      eax, 80000000h
        mov     dx, 0CF8h
        out     dx, eax
        mov     dx, 0CFCh
        in      eax, dx
        pop     dx
        ret

; dword register BL of device BH := EAX
config_write:
        push    dx
        push    eax
        movzx   eax, bx
        and     al, 0FCh
        or      eax, 80000000h
        mov     dx, 0CF8h
        out     dx, eax
        pop     eax
        mov     dx, 0CFCh
        out     dx, eax
        pop     dx
        ret

say:                                    ; DS:SI, zero-terminated
        push    ax
.next:  lodsb
        or      al, al
        jz      .done
        call    say_char
        jmp     .next
.done:  pop     ax
        ret

say_numbered:                           ; DS:SI, then [bar_number] and '='
        push    ax
        call    say
        mov     al, [bar_number]
        call    say_nibble
        mov     al, '='
        call    say_char
        pop     ax
        ret

newline:
        push    ax
        mov     al, 13
        call    say_char
        mov     al, 10
        call    say_char
        pop     ax
        ret

say_char:                               ; through DOS, handle 1
        push    ax
        push    bx
        push    cx
        push    dx
        mov     [char_buffer], al
        mov     ah, 40h
        mov     bx, 1
        mov     cx, 1
        mov     dx, char_buffer
        int     21h
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        ret

say_hex8:
        push    eax
        shr     eax, 16
        call    say_hex4
        pop     eax
%define NUMBER_PREFIX say
%include "numbers.inc"

t_country:  db "probe: country=", 0
t_psp19:    db " psp19=", 0
t_tail:     db " tail=[", 0
t_close:    db "]", 13, 10, 0
t_cpuid:    db "probe: cpuid vendor=", 0
t_signature: db " signature=", 0
t_cr0:      db "probe: cr0=", 0
t_host:     db "probe: host 00:00.0 ", 0
t_rev:      db " rev=", 0
t_reg53:    db " reg53=", 0
t_no_vga:   db "probe: no vga", 13, 10, 0
t_vga:      db "probe: vga 00:", 0
t_bar0:     db ".0 bar0=", 0
t_size:     db " size=", 0
t_bars:     db "probe: bars", 0
t_bar:      db " bar", 0
t_mask:     db " mask", 0
t_vbe:      db "probe: vbe", 0
t_version:  db " version=", 0
t_mode:     db " mode=", 0
t_lfb:      db " lfb=", 0
t_lfb_none: db " lfb=none", 0
t_none:     db " none", 0
t_msr:      db "probe: msr ", 0
t_equals:   db " = ", 0
t_faults:   db "faults", 0
t_key:      db "probe: key ", 0
t_waiting:  db "(waiting) ", 0
t_screen_word: db "PROBE", 0
t_limits:   db "probe: limits es=", 0
t_limits_fs: db " fs=", 0
t_reads:    db "reads", 0
t_pages:    db "probe: sums pages=", 0
t_frame_sum: db " frame=", 0
t_page:     db " page=", 0
t_page_offset: db " offset=", 0
t_a20:      db " a20=", 0
t_on:       db "on", 0
t_off:      db "off", 0
t_tsc:      db "probe: tsc12=", 0

msr_list:
        dw 00FEh, 02FFh, 0250h, 0258h, 0259h
        dw 0268h, 0269h, 026Ah, 026Bh, 026Ch, 026Dh, 026Eh, 026Fh
        dw 0200h, 0201h, 0202h, 0203h, 0204h, 0205h, 0206h, 0207h
        dw 0208h, 0209h, 020Ah, 020Bh, 020Ch, 020Dh, 020Eh, 020Fh
        dw 01E0h
        dw 0FFFFh

vendor:         times 13 db 0
gp_seen:        db 0
trap_skip:      dw 2
char_buffer:    db 0
old_0d:         dd 0
country_buffer: times 42 db 0
bar_number:     db 0
bar_value:      dd 0
mode_pointer:   dd 0
modes_left:     dw 0
mode_number:    dw 0
frame_base:     dd 0
; INT 15h AH=87h: six descriptors, the BIOS fills all but 2 and 3
move_gdt:       times 16 db 0
                dw 0FFFFh, 0
                db 0, 93h, 0, 0
                dw 0FFFFh, 0
                db 0, 93h, 0, 0
                times 16 db 0
frame_copy:     times 1000h db 0
vbe_info:       times 512 db 0
mode_info:      times 256 db 0
