; The boot floppy of memtap's emulator tests: a boot sector that loads the
; rest of the floppy, and a stand-in for the few DOS services that a .COM
; program such as memtap.com uses. It runs the programs of a list of command
; lines one after the other in one boot, so whatever a run leaves in the
; processor and chipset is there for the next one, and sends everything a
; program writes to handles 1 and 2 to the emulator's debug port (E9h).
;
;   nasm -f bin -DPROGRAM='"memtap.com"' -DPROBE='"probe.com"' \
;        -DDRIVER='"memtap.sys"' -DLIST='"runs.txt"' -o floppy.img boot.asm
;
; The list: one run per line, "<program> <country> <flags><tail>[|<keys>]".
;   program  m = PROGRAM, p = PROBE, d = DRIVER loaded as a CONFIG.SYS device
;            driver (see run_driver)
;   country  the decimal code that INT 21h AX=3800h gives back in BX
;   flags    letters: r = standard output redirected (the PSP's handle table
;            entry for handle 1 is 05h instead of the console's 01h),
;            s = dump the text screen after the run, a = dump the attributes,
;            t = one line per INT 21h call with its registers,
;            v = run under the virtual-8086 monitor (see v86_begin),
;            k = the screen holds DOS's lines when the run starts (see
;            dos_lines_on_screen);
;            for d: b = too little memory, e = DOS 4, l = the CONFIG.SYS
;            line ends in LF alone (see run_driver)
;   tail     the command tail, from the blank after the flags to the end of
;            the line or a '|'; nothing after the flags gives an empty tail.
;            A program gets at most 126 characters of it, as DOS gives; a
;            driver's line takes up to MAX_LINE_TAIL
;   keys     what INT 16h hands out, one key per character; ~ is Enter,
;            ` is Esc, ^ is Backspace, ! is Ctrl-Break (0000h; when it is
;            next in the buffer, bit 7 of 0040:0071h is set, as the BIOS
;            does). When they are used up, a read gets Enter (after 64 of
;            those the run is stopped).
; Lines that are empty or begin with '#' are skipped.
;
; On the debug port, each run is framed by lines beginning with "@@ ":
;   @@ boot: CR0 XXXXXXXX -> XXXXXXXX       (once: the caches switched on)
;   @@ run N: <the list line>
;   ... what the program wrote ...
;   @@ vector XX changed: SSSS:OOOO -> SSSS:OOOO    (one per changed vector)
;   @@ keys left: N     @@ break bit 0040:0071h left set  (what DOS would meet)
;   @@ exit N: status=SS via 4Ch|00h|INT 20h|INT 22h|INT 23h|keys|the V86 monitor
;   @@ exit N: device status=SSSS ...                  (d lines, see run_driver)
;   @@ v86 N: ...                                       (flag v, see v86_begin)
;   @@ cursor ROW,COL       @@ screen N ... @@ end      (with flag s)
;   @@ attributes N ... @@ end                          (with flag a)
; and after the last run "@@ done". Then the machine is switched off: the
; value 10h to QEMU's isa-debug-exit device at port F4h (QEMU ends with
; status 21h), the string "Shutdown" to port 8900h for Bochs.

bits 16
cpu 686

LOAD_SEG     equ 1000h          ; the floppy from sector 1 on, loaded here
PROG_SEG     equ 3000h          ; the program: PSP at 0, image at 100h
ENV_SEG      equ 2F00h          ; its environment block
DRV_SEG      equ 4000h          ; a device driver, header at 0
DEBUG_PORT   equ 0E9h
EXIT_PORT    equ 0F4h
SHUTDOWN_PORT equ 8900h
SECTORS_PER_TRACK equ 18        ; 1.44 MB floppy
HEADS        equ 2
MAX_TAIL     equ 126
MAX_LINE_TAIL equ 400
MAX_KEYS     equ 128
MAX_EMPTY_KEY_READS equ 64

; ---------------------------------------------------------------- boot sector
section boot start=0 vstart=0

boot:
        jmp     07C0h:boot_go
boot_go:
        cli
        xor     ax, ax
        mov     ss, ax
        mov     sp, 7C00h
        sti
        push    cs
        pop     ds
        mov     [boot_drive], dl
        mov     ax, LOAD_SEG
        mov     es, ax
        mov     word [boot_lba], 1
        mov     cx, LOAD_SECTORS
.next:
        push    cx
        call    boot_read_sector
        mov     ax, es
        add     ax, 20h
        mov     es, ax
        inc     word [boot_lba]
        pop     cx
        loop    .next
        mov     dl, [boot_drive]
        jmp     LOAD_SEG:standin_start

; One sector, LBA [boot_lba], to ES:0000. One sector at a time never crosses
; a 64 KB DMA boundary.
boot_read_sector:
        mov     ax, [boot_lba]
        xor     dx, dx
        mov     bx, SECTORS_PER_TRACK
        div     bx
        mov     cl, dl
        inc     cl                      ; sector, from 1
        xor     dx, dx
        mov     bx, HEADS
        div     bx
        mov     ch, al                  ; cylinder
        mov     dh, dl                  ; head
        mov     dl, [boot_drive]
        mov     di, 5
.try:
        mov     ax, 0201h
        xor     bx, bx
        int     13h
        jnc     .done
        xor     ax, ax                  ; reset the controller, try again
        int     13h
        dec     di
        jnz     .try
        mov     si, boot_fail_text
.say:   lodsb
        or      al, al
        jz      .stop
        out     DEBUG_PORT, al
        jmp     .say
.stop:  cli
        hlt
        jmp     .stop
.done:  ret

boot_fail_text: db "@@ boot: floppy read error", 10, 0
boot_drive:     db 0
boot_lba:       dw 0

        times 510 - ($ - $$) db 0
        dw      0AA55h

; ------------------------------------------------------------- DOS stand-in
section standin follows=boot vstart=0

standin_start:
        cli
        xor     ax, ax
        mov     ss, ax
        mov     sp, 7C00h
        push    cs
        pop     ds
        cld
        ; Our vectors: 20h, 21h, 22h (back to us), 23h, and 16h in front of
        ; the BIOS's keyboard services.
        mov     es, ax
        mov     eax, [es:16h*4]
        mov     [bios_int16], eax
        mov     word [es:16h*4], int16_entry
        mov     word [es:16h*4+2], cs
        mov     word [es:20h*4], int20_entry
        mov     word [es:20h*4+2], cs
        mov     word [es:21h*4], int21_entry
        mov     word [es:21h*4+2], cs
        mov     word [es:22h*4], int22_entry
        mov     word [es:22h*4+2], cs
        mov     word [es:23h*4], int23_entry
        mov     word [es:23h*4+2], cs
        mov     word [es:29h*4], int29_entry
        mov     word [es:29h*4+2], cs
        sti
        ; Caches on, as a PC BIOS leaves them after its self-test; the BIOSes
        ; of these emulators keep CR0 at its reset value, CD and NW set. A
        ; processor refuses CD clear with NW set (#GP), so a program that
        ; flips CD alone would fault on such a machine.
        call    fresh_line
        mov     si, text_cr0
        call    put_string
        mov     eax, cr0
        call    put_hex8
        and     eax, 9FFFFFFFh
        mov     cr0, eax
        wbinvd
        mov     si, text_arrow
        call    put_string
        mov     eax, cr0
        call    put_hex8
        mov     al, 10
        call    put_char
        mov     word [list_pos], 0
        mov     word [run_number], 0

next_line:
        call    parse_line
        jc      all_done
        jz      next_line               ; empty line or comment
        inc     word [run_number]
        call    run_program
        jmp     next_line

all_done:
        mov     si, text_done
        call    put_string
        mov     al, 10h
        out     EXIT_PORT, al
        mov     dx, SHUTDOWN_PORT
        mov     si, text_shutdown
.shut:  lodsb
        or      al, al
        jz      .halt
        out     dx, al
        jmp     .shut
.halt:  cli
        hlt
        jmp     .halt

; ----------------------------------------------------------- list parsing
; Reads the next line of the list into the run's settings.
; CF set: the list has ended. ZF set: a line with no run.
parse_line:
        mov     si, [list_pos]
        cmp     si, LIST_LENGTH
        jb      .have
        stc
        ret
.have:
        mov     [line_start], si
        ; find the end of the line
        mov     di, si
.eol:   cmp     di, LIST_LENGTH
        jae     .eol_found
        cmp     byte [list_text + di], 10
        je      .eol_found
        inc     di
        jmp     .eol
.eol_found:
        lea     ax, [di + 1]
        mov     [list_pos], ax
        ; strip CR and trailing blanks
.trim:  cmp     di, si
        jbe     .trimmed
        mov     al, [list_text + di - 1]
        cmp     al, 13
        je      .cut
        cmp     al, ' '
        jne     .trimmed
.cut:   dec     di
        jmp     .trim
.trimmed:
        mov     [line_end], di
        cmp     di, si
        je      .no_run
        cmp     byte [list_text + si], '#'
        je      .no_run

        ; program letter
        mov     al, [list_text + si]
        mov     [run_program_letter], al
        inc     si
        call    skip_blanks
        ; country, decimal
        xor     bx, bx
.digit: cmp     si, [line_end]
        jae     .country_done
        movzx   ax, byte [list_text + si]
        sub     al, '0'
        cmp     al, 9
        ja      .country_done
        imul    bx, bx, 10
        add     bx, ax
        inc     si
        jmp     .digit
.country_done:
        mov     [run_country], bx
        call    skip_blanks
        ; flags up to a blank or the end
        mov     byte [run_redirected], 0
        mov     byte [run_screen], 0
        mov     byte [run_attributes], 0
        mov     byte [run_trace], 0
        mov     byte [run_short_memory], 0
        mov     byte [run_dos_major], 5
        mov     byte [run_v86], 0
        mov     byte [run_dos_lines], 0
        mov     byte [run_lf_alone], 0
.flag:  cmp     si, [line_end]
        jae     .flags_done
        mov     al, [list_text + si]
        cmp     al, ' '
        je      .flags_done
        cmp     al, '|'
        je      .flags_done
        cmp     al, 'r'
        jne     .f1
        mov     byte [run_redirected], 1
.f1:    cmp     al, 's'
        jne     .f2
        mov     byte [run_screen], 1
.f2:    cmp     al, 'a'
        jne     .f3
        mov     byte [run_attributes], 1
.f3:    cmp     al, 't'
        jne     .f4
        mov     byte [run_trace], 1
.f4:    cmp     al, 'b'
        jne     .f5
        mov     byte [run_short_memory], 1
.f5:    cmp     al, 'e'
        jne     .f6
        mov     byte [run_dos_major], 4
.f6:    cmp     al, 'v'
        jne     .f7
        mov     byte [run_v86], 1
.f7:    cmp     al, 'k'
        jne     .f8
        mov     byte [run_dos_lines], 1
.f8:    cmp     al, 'l'
        jne     .f9
        mov     byte [run_lf_alone], 1
.f9:    inc     si
        jmp     .flag
.flags_done:
        ; the tail: from here up to a '|' or the end
        xor     cx, cx
        mov     di, run_tail
.tail:  cmp     si, [line_end]
        jae     .tail_done
        mov     al, [list_text + si]
        cmp     al, '|'
        je      .tail_done
        cmp     cx, MAX_LINE_TAIL
        jae     .tail_skip
        mov     [di], al
        inc     di
        inc     cx
.tail_skip:
        inc     si
        jmp     .tail
.tail_done:
        mov     [run_tail_length], cx
        ; the keys
        xor     cx, cx
        mov     di, run_keys
        cmp     si, [line_end]
        jae     .keys_done
        inc     si                      ; the '|'
.key:   cmp     si, [line_end]
        jae     .keys_done
        cmp     cx, MAX_KEYS
        jae     .keys_done
        movzx   ax, byte [list_text + si]
        cmp     al, '~'
        jne     .k1
        mov     ax, 1C0Dh
.k1:    cmp     al, '`'
        jne     .k2
        mov     ax, 011Bh
.k2:    cmp     al, '^'
        jne     .k3
        mov     ax, 0E08h
.k3:    cmp     al, '!'
        jne     .k4
        xor     ax, ax                  ; Ctrl-Break
.k4:    mov     [di], ax
        add     di, 2
        inc     cx
        inc     si
        jmp     .key
.keys_done:
        mov     [run_key_count], cx
        mov     word [run_key_next], 0
        mov     word [run_empty_key_reads], 0
        call    break_key_arrives
        or      sp, sp                  ; ZF clear, CF clear: a run
        clc
        ret
.no_run:
        xor     ax, ax                  ; ZF set, CF clear
        ret

skip_blanks:
        cmp     si, [line_end]
        jae     .done
        cmp     byte [list_text + si], ' '
        jne     .done
        inc     si
        jmp     skip_blanks
.done:  ret

; ------------------------------------------------------------- one run
run_program:
        ; marker with the list line
        call    fresh_line
        mov     si, text_run
        call    put_string
        mov     ax, [run_number]
        call    put_decimal
        mov     al, ':'
        call    put_char
        mov     al, ' '
        call    put_char
        mov     si, [line_start]
.echo:  cmp     si, [line_end]
        jae     .echoed
        mov     al, [list_text + si]
        call    put_char
        inc     si
        jmp     .echo
.echoed:
        mov     al, 10
        call    put_char

        ; a clean text screen for every run
        mov     ax, 0003h
        int     10h
        cmp     byte [run_dos_lines], 0
        je      .screen_ready
        call    dos_lines_on_screen
.screen_ready:

        cmp     byte [run_program_letter], 'd'
        je      run_driver

        call    build_psp
        call    copy_program
        jc      .too_big

        call    save_vectors

        mov     byte [run_exit_via], 0
        mov     word [run_segment], PROG_SEG
        call    v86_clear
        mov     [standin_sp], sp
        call    v86_begin
        cli
        mov     ax, PROG_SEG
        mov     ss, ax
        mov     sp, 0FFFEh
        mov     word [ss:0FFFEh], 0     ; a near RET ends at PSP:0000, INT 20h
        mov     ds, ax
        mov     es, ax
        xor     eax, eax
        xor     ebx, ebx
        mov     ecx, 00FFh
        mov     dx, PROG_SEG
        mov     si, 0100h
        mov     di, 0FFFEh
        mov     bp, 091Ch
        push    word 0202h              ; IF set, DF clear
        push    word PROG_SEG
        push    word 0100h
        iret

.too_big:
        mov     si, text_too_big
        call    put_string
        ret

; ------------------------------------------------------- a device driver
; A "d" line loads DRIVER as DOS loads a CONFIG.SYS device driver: the file
; at DRV_SEG:0000 (a paragraph boundary; the rest of its segment filled
; with CCh, as memory DOS hands out is not cleared), then a far call of the
; strategy entry with ES:BX = an INIT request, and one of the interrupt
; entry. The request carries the run's tail as the CONFIG.SYS line after
; "DEVICE=" (ended by CR LF; with flag l by LF alone, and the text after
; it is a line the driver must not read) and the break address: the end of
; the memory the driver may use, 9000h:0000h, or with flag b just the
; file's end; with flag e the stand-in is DOS 4, whose field holds nothing
; (0:0). The rest of the request is FFh, as DOS leaves fields it does not
; fill: the driver must write every field it returns.
; While INIT runs, INT 21h offers only AH=30h, 35h and 25h. Afterwards:
;   @@ register XX changed: XXXXXXXX -> XXXXXXXX   (every one DOS would lose)
;   @@ exit N: device status=SSSS end=SSSS:OOOO kept=NNNNN units=UU flag=FFFF attribute=AAAA
; kept is the number of bytes from the driver's start to its end address.
run_driver:
        mov     ax, DRV_SEG
        mov     es, ax
        xor     di, di
        mov     al, 0CCh
        mov     cx, 0FFFFh
        rep stosb
        stosb
        push    ds
        mov     ax, LOAD_SEG + ((driver_image - standin_start) >> 4)
        mov     ds, ax
        xor     si, si
        xor     di, di
        mov     cx, DRIVER_LENGTH
        rep movsb
        pop     ds

        ; the CONFIG.SYS line: the tail, CR, LF
        push    ds
        pop     es
        mov     si, run_tail
        mov     di, device_line
        mov     cx, [run_tail_length]
        rep movsb
        mov     word [di], 0A0Dh
        cmp     byte [run_lf_alone], 0
        je      .line_ended
        mov     dword [di], 0A0D580Ah   ; LF, then "X" CR LF
.line_ended:

        ; the INIT request
        mov     di, init_request
        mov     al, 0FFh
        mov     cx, INIT_REQUEST_LENGTH
        rep stosb
        mov     byte [init_request], INIT_REQUEST_LENGTH
        mov     byte [init_request + 1], 0      ; unit
        mov     byte [init_request + 2], 0      ; command: INIT
        mov     word [init_request + 3], 0      ; status
        mov     byte [init_request + 16h], 3    ; the first drive: D:
        mov     word [init_request + 0Eh], 0
        mov     word [init_request + 10h], 9000h
        cmp     byte [run_short_memory], 0
        je      .memory_given
        mov     word [init_request + 0Eh], DRIVER_LENGTH
        mov     word [init_request + 10h], DRV_SEG
.memory_given:
        cmp     byte [run_dos_major], 5
        jae     .break_address
        mov     dword [init_request + 0Eh], 0
.break_address:
        mov     word [init_request + 12h], device_line
        mov     [init_request + 14h], cs

        call    save_vectors
        mov     al, [break_checking]
        mov     [break_checking_before], al
        mov     word [driver_entry_ptr + 2], DRV_SEG
        mov     word [run_segment], DRV_SEG
        call    v86_clear
        mov     [standin_sp], sp
        call    v86_begin

        ; DOS's registers, values the driver must give back
        mov     ax, DRV_SEG
        mov     es, ax
        mov     ax, [es:6]
        mov     [driver_entry_ptr], ax
        push    ds
        pop     es
        mov     bx, init_request
        mov     byte [run_in_init], 1
        call    far [driver_entry_ptr]          ; strategy: ES:BX
        mov     ax, DRV_SEG
        mov     es, ax
        mov     ax, [es:8]
        mov     [driver_entry_ptr], ax
        mov     eax, 0A1A20001h
        mov     ebx, 0B1B20002h
        mov     ecx, 0C1C20003h
        mov     edx, 0D1D20004h
        mov     esi, 0E1E20005h
        mov     edi, 0F1F20006h
        mov     ebp, 01020007h
        push    word 2222h
        pop     es
        push    word 3333h
        pop     fs
        push    word 4444h
        pop     gs
        pushf
        pop     word [cs:regs_before + 52]
        call    far [cs:driver_entry_ptr]       ; interrupt
        mov     [cs:regs_after + 0], eax
        mov     [cs:regs_after + 4], ebx
        mov     [cs:regs_after + 8], ecx
        mov     [cs:regs_after + 12], edx
        mov     [cs:regs_after + 16], esi
        mov     [cs:regs_after + 20], edi
        mov     [cs:regs_after + 24], ebp
        mov     [cs:regs_after + 28], ds
        mov     [cs:regs_after + 32], es
        mov     [cs:regs_after + 36], fs
        mov     [cs:regs_after + 40], gs
        mov     [cs:regs_after + 44], ss
        mov     [cs:regs_after + 48], sp
        pushf
        pop     word [cs:regs_after + 52]
        call    v86_end
        push    cs
        pop     ds
        mov     byte [run_in_init], 0
        mov     ax, [standin_sp]
        mov     [regs_before + 48], ax
        mov     [regs_before + 44], ss
        mov     [regs_before + 28], ds
        cld
        call    compare_registers
        mov     al, [break_checking_before]
        cmp     al, [break_checking]
        je      .dos_state_kept
        mov     si, text_break_checking
        call    put_string
.dos_state_kept:
        call    report_run_end
        mov     si, text_device_status
        call    put_string
        mov     ax, [init_request + 3]
        call    put_hex4
        mov     si, text_end_address
        call    put_string
        mov     eax, [init_request + 0Eh]
        call    put_far
        mov     si, text_kept
        call    put_string
        movzx   eax, word [init_request + 10h]
        shl     eax, 4
        movzx   edx, word [init_request + 0Eh]
        add     eax, edx
        sub     eax, DRV_SEG * 16
        call    put_hex8
        mov     si, text_units
        call    put_string
        mov     al, [init_request + 0Dh]
        call    put_hex2
        mov     si, text_error_flag
        call    put_string
        mov     ax, [init_request + 17h]
        call    put_hex4
        mov     si, text_attribute
        call    put_string
        mov     ax, DRV_SEG
        mov     es, ax
        mov     ax, [es:4]
        call    put_hex4
        mov     al, 10
        call    put_char
        call    v86_summary
        jmp     run_dumps

; One line for every register that the driver did not give back. FLAGS,
; SS and SP included.
compare_registers:
        xor     bx, bx
.each:  mov     eax, [regs_before + bx]
        cmp     eax, [regs_after + bx]
        je      .same
        call    fresh_line
        mov     si, text_register
        call    put_string
        mov     si, [register_names + bx]
        call    put_string
        mov     si, text_changed
        call    put_string
        mov     eax, [regs_before + bx]
        call    put_hex8
        mov     si, text_arrow
        call    put_string
        mov     eax, [regs_after + bx]
        call    put_hex8
        mov     al, 10
        call    put_char
.same:  add     bx, 4
        cmp     bx, REGISTER_COUNT * 4
        jb      .each
        ret

; What DOS leaves on the screen before a program or a CONFIG.SYS line:
; the kernel's and a driver's banner and a prompt, the cursor after it
; (row 3, column 5).
dos_lines_on_screen:
        mov     si, text_dos_lines
.each:  lodsb
        or      al, al
        jz      .done
        mov     ah, 0Eh
        mov     bx, 0007h
        int     10h
        jmp     .each
.done:  ret

; INT 29h, DOS's fast console output: AL to the debug port and the screen.
int29_entry:
        call    put_char
        push    ax
        push    bx
        mov     ah, 0Eh
        mov     bx, 0007h
        int     10h
        pop     bx
        pop     ax
        iret

; The vector table as it is before a run.
save_vectors:
        push    ds
        pop     es
        xor     ax, ax
        push    ds
        mov     ds, ax
        xor     si, si
        mov     di, vector_copy
        mov     cx, 512
        cli
        rep movsw
        sti
        pop     ds
        ret

; Every way out of the program comes here, on our own stack, with the
; status in [run_status] and the way in [run_exit_via].
program_ended:
        call    v86_end
        cli
        xor     ax, ax
        mov     ss, ax
        mov     ax, LOAD_SEG
        mov     ds, ax
        mov     sp, [standin_sp]
        cld
        sti
        call    report_run_end
        mov     si, text_status
        call    put_string
        mov     al, [run_status]
        call    put_hex2
        mov     si, text_via
        call    put_string
        movzx   bx, byte [run_exit_via]
        add     bx, bx
        mov     si, [exit_via_texts + bx]
        call    put_string
        mov     al, 10
        call    put_char
        call    v86_summary
run_dumps:
        cmp     byte [run_screen], 0
        je      .no_screen
        call    dump_screen
.no_screen:
        cmp     byte [run_attributes], 0
        je      .no_attributes
        call    dump_attributes
.no_attributes:
        ret

; The program segment prefix at PROG_SEG:0000, the environment at ENV_SEG.
build_psp:
        mov     ax, PROG_SEG
        mov     es, ax
        xor     di, di
        xor     ax, ax
        mov     cx, 128
        rep stosw                       ; 256 bytes of zeros
        mov     word [es:00h], 20CDh    ; INT 20h
        int     12h                     ; top of memory, in paragraphs
        shl     ax, 6
        mov     [es:02h], ax
        mov     word [es:0Ah], int22_entry
        mov     [es:0Ch], cs
        mov     word [es:0Eh], int23_entry
        mov     [es:10h], cs
        mov     word [es:12h], int22_entry
        mov     [es:14h], cs
        mov     word [es:16h], PROG_SEG ; parent: itself, like a shell
        ; process file table: stdin, stdout, stderr on the console (SFT 1),
        ; AUX (0), PRN (2); stdout elsewhere when redirected
        mov     di, 18h
        mov     al, 0FFh
        mov     cx, 20
        rep stosb
        mov     dword [es:18h], 00010101h
        mov     byte [es:1Ch], 02h
        cmp     byte [run_redirected], 0
        je      .console
        mov     byte [es:19h], 05h
.console:
        mov     word [es:2Ch], ENV_SEG
        mov     word [es:32h], 20
        mov     word [es:34h], 18h
        mov     word [es:36h], PROG_SEG
        mov     dword [es:50h], 00CB21CDh ; INT 21h, RETF
        ; two empty FCBs
        mov     di, 5Dh
        mov     al, ' '
        mov     cx, 11
        rep stosb
        mov     di, 6Dh
        mov     cx, 11
        rep stosb
        ; the command tail, as much of it as DOS passes
        mov     cx, [run_tail_length]
        cmp     cx, MAX_TAIL
        jbe     .tail_fits
        mov     cx, MAX_TAIL
.tail_fits:
        mov     [es:80h], cl
        mov     si, run_tail
        mov     di, 81h
        rep movsb
        mov     byte [es:di], 13
        ; environment: one variable, then the program's path
        mov     ax, ENV_SEG
        mov     es, ax
        xor     di, di
        mov     si, environment
        mov     cx, environment_end - environment
        rep movsb
        ret

; A fresh copy of the chosen program at PROG_SEG:0100h, so every run starts
; from the image on the floppy. CF set when it does not fit.
copy_program:
        mov     ax, LOAD_SEG + ((program_image - standin_start) >> 4)
        mov     cx, PROGRAM_LENGTH
        cmp     byte [run_program_letter], 'p'
        jne     .chosen
        mov     ax, LOAD_SEG + ((probe_image - standin_start) >> 4)
        mov     cx, PROBE_LENGTH
.chosen:
        cmp     cx, 0FE00h
        ja      .too_big
        push    ds
        mov     ds, ax
        mov     ax, PROG_SEG
        mov     es, ax
        xor     si, si
        mov     di, 100h
        rep movsb
        pop     ds
        clc
        ret
.too_big:
        stc
        ret

; Reports every vector that differs from the copy taken before the run and
; puts the copy back, so that a program which forgot one cannot disturb the
; runs after it.
check_vectors:
        xor     bx, bx
.each:  xor     ax, ax
        mov     es, ax
        mov     eax, [es:bx]
        cmp     eax, [vector_copy + bx]
        je      .same
        push    eax
        call    fresh_line
        mov     si, text_vector
        call    put_string
        mov     ax, bx
        shr     ax, 2
        call    put_hex2
        mov     si, text_changed
        call    put_string
        mov     eax, [vector_copy + bx]
        call    put_far
        mov     si, text_arrow
        call    put_string
        pop     eax
        call    put_far
        mov     al, 10
        call    put_char
        mov     eax, [vector_copy + bx]
        cli
        mov     [es:bx], eax
        sti
.same:  add     bx, 4
        cmp     bx, 1024
        jb      .each
        ret

put_hex8:                           ; EAX, eight digits
        push    eax
        shr     eax, 16
        call    put_hex4
        pop     eax
        jmp     put_hex4

put_far:                                ; EAX = segment:offset
        push    eax
        shr     eax, 16
        call    put_hex4
        mov     al, ':'
        call    put_char
        pop     eax
        call    put_hex4
        ret

dump_screen:
        mov     ah, 03h                 ; cursor
        xor     bh, bh
        int     10h
        push    dx
        mov     si, text_cursor
        call    put_string
        pop     dx
        push    dx
        movzx   ax, dh
        inc     ax
        call    put_decimal
        mov     al, ','
        call    put_char
        pop     dx
        movzx   ax, dl
        inc     ax
        call    put_decimal
        mov     al, 10
        call    put_char
        mov     si, text_screen
        call    put_string
        mov     ax, [run_number]
        call    put_decimal
        mov     al, 10
        call    put_char
        mov     ax, 0B800h
        mov     es, ax
        xor     bx, bx                  ; offset of the row
.row:   ; last cell of the row that is not blank
        mov     cx, 80
.last:  mov     di, cx
        dec     di
        shl     di, 1
        mov     al, [es:bx + di]
        cmp     al, ' '
        je      .blank
        or      al, al
        jnz     .found
.blank: loop    .last
.found: xor     di, di
.cell:  jcxz    .row_done
        mov     al, [es:bx + di]
        or      al, al
        jnz     .c1
        mov     al, ' '
.c1:    cmp     al, ' '
        jae     .c2
        mov     al, '.'
.c2:    call    put_char
        add     di, 2
        dec     cx
        jmp     .cell
.row_done:
        mov     al, 10
        call    put_char
        add     bx, 160
        cmp     bx, 25 * 160
        jb      .row
        mov     si, text_end
        call    put_string
        ret

dump_attributes:
        mov     si, text_attributes
        call    put_string
        mov     ax, [run_number]
        call    put_decimal
        mov     al, 10
        call    put_char
        mov     ax, 0B800h
        mov     es, ax
        mov     bx, 1
.row:   mov     cx, 80
.cell:  mov     al, [es:bx]
        call    put_hex2
        add     bx, 2
        loop    .cell
        mov     al, 10
        call    put_char
        cmp     bx, 25 * 160
        jb      .row
        mov     si, text_end
        call    put_string
        ret

; ----------------------------------------------------- virtual-8086 mode
; With flag v a run is made under a minimal virtual-8086 monitor, the
; stand-in for a memory manager such as EMM386: the program (and the
; stand-in's services it calls, and the BIOS) run in virtual-8086 mode at
; IOPL 3. The protected-mode interrupt gates are for privilege level 0
; only, so a software interrupt faults (#GP) and the monitor reflects it to
; the real-mode handler of the interrupt vector table, as it does with the
; exceptions 0..7. Port access always faults (the task state segment has no
; I/O permission map); the monitor carries it out. Every other privileged
; instruction (RDMSR, WRMSR, WBINVD, INVD, CLTS, moves to or from control
; and debug registers, LMSW, HLT) is skipped. What the run's own program
; (code in its segment) executes of these and of the port instructions is
; logged. The interrupt controllers' masks are all set while the monitor
; runs, so no hardware interrupt comes in (their vectors would meet the
; exceptions'). SMSW, the program's check, is not privileged: it reads PE.
;
;   @@ v86: the program executed XXXX at SSSS:OOOO    (opcode bytes; one per instruction)
;   @@ v86: stopped at SSSS:OOOO: vector XX error XXXXXXXX bytes XXXXXXXX
;   @@ v86 N: reflected=XXXXXXXX emulated=XXXXXXXX privileged=XXXX   (after the exit line)

V86_LOG_ENTRIES equ 16
LOAD_LIN     equ LOAD_SEG * 16
SEL_CODE32   equ 08h
SEL_DATA32   equ 10h
SEL_TSS      equ 18h
SEL_CODE16   equ 20h
SEL_DATA16   equ 28h

; v86_begin: a near call; the code after the call goes on in virtual-8086
; mode with every register as it was (only with flag v, else at once).
v86_begin:
        cmp     byte [cs:run_v86], 0
        jne     .go
        ret
.go:    pushf
        cli
        pop     word [cs:v86_flags]
        pop     word [cs:v86_ip]
        mov     [cs:v86_regs + 0], eax
        mov     [cs:v86_regs + 4], ebx
        mov     [cs:v86_regs + 8], ecx
        mov     [cs:v86_regs + 12], edx
        mov     [cs:v86_regs + 16], esi
        mov     [cs:v86_regs + 20], edi
        mov     [cs:v86_regs + 24], ebp
        mov     [cs:v86_esp], esp
        mov     [cs:v86_ss], ss
        mov     [cs:v86_ds], ds
        mov     [cs:v86_es], es
        mov     [cs:v86_fs], fs
        mov     [cs:v86_gs], gs
        in      al, 21h
        mov     [cs:pic_masks], al
        in      al, 0A1h
        mov     [cs:pic_masks + 1], al
        mov     al, 0FFh
        out     21h, al
        out     0A1h, al
        mov     byte [cs:v86_active], 1
        o32 lgdt [cs:gdt_descriptor]
        o32 lidt [cs:idt_descriptor]
        mov     eax, cr0
        or      al, 1
        mov     cr0, eax
        jmp     dword SEL_CODE32:(LOAD_LIN + pm_entry)

; v86_end: back to real mode, every register kept; the monitor takes the
; HLT at v86_exit_hlt as the way out.
v86_end:
        cmp     byte [cs:v86_active], 0
        je      v86_end_done
v86_exit_hlt:
        hlt
v86_end_done:
        ret

; The real-mode side of the way back: the monitor left the state to go on
; with in the v86_ save area.
real_mode_back:
        o32 lidt [cs:real_idt_descriptor]
        mov     al, [cs:pic_masks]
        out     21h, al
        mov     al, [cs:pic_masks + 1]
        out     0A1h, al
        mov     byte [cs:v86_active], 0
        mov     ss, [cs:v86_ss]
        mov     esp, [cs:v86_esp]
        push    word [cs:v86_flags]
        mov     ds, [cs:v86_ds]
        mov     es, [cs:v86_es]
        mov     fs, [cs:v86_fs]
        mov     gs, [cs:v86_gs]
        mov     eax, [cs:v86_regs + 0]
        mov     ebx, [cs:v86_regs + 4]
        mov     ecx, [cs:v86_regs + 8]
        mov     edx, [cs:v86_regs + 12]
        mov     esi, [cs:v86_regs + 16]
        mov     edi, [cs:v86_regs + 20]
        mov     ebp, [cs:v86_regs + 24]
        popf
        jmp     word [cs:v86_ip]

; What every run's end reports first, however the run ended: the vectors,
; the V86 monitor's notes and the keyboard as found, then the start of the
; exit line ("exit N").
report_run_end:
        call    check_vectors
        call    v86_notes
        call    check_keyboard
        call    fresh_line
        mov     si, text_exit
        call    put_string
        mov     ax, [run_number]
        jmp     put_decimal

; The monitor's lines before the exit line: what the program executed and
; why the monitor stopped, if it did. DS = CS.
v86_notes:
        cmp     byte [run_v86], 0
        je      .done
        xor     bx, bx
.each:  cmp     bx, [v86_logged]
        jae     .stopped
        call    fresh_line
        mov     si, text_v86_executed
        call    put_string
        imul    di, bx, 6
        mov     ax, [v86_log + di]
        call    put_hex4
        mov     si, text_at
        call    put_string
        mov     ax, [v86_log + di + 2]
        call    put_hex4
        mov     al, ':'
        call    put_char
        mov     ax, [v86_log + di + 4]
        call    put_hex4
        mov     al, 10
        call    put_char
        inc     bx
        jmp     .each
.stopped:
        cmp     byte [v86_stopped], 0
        je      .done
        call    fresh_line
        mov     si, text_v86_stopped
        call    put_string
        mov     ax, [v86_stop_cs]
        call    put_hex4
        mov     al, ':'
        call    put_char
        mov     ax, [v86_stop_ip]
        call    put_hex4
        mov     si, text_v86_vector
        call    put_string
        mov     al, [v86_stop_vector]
        call    put_hex2
        mov     si, text_v86_error
        call    put_string
        mov     eax, [v86_stop_error]
        call    put_hex8
        mov     si, text_v86_bytes
        call    put_string
        mov     eax, [v86_stop_bytes]
        bswap   eax
        call    put_hex8
        mov     al, 10
        call    put_char
.done:  ret

; The summary after the exit line.
v86_summary:
        cmp     byte [run_v86], 0
        je      .done
        mov     si, text_v86_summary
        call    put_string
        mov     ax, [run_number]
        call    put_decimal
        mov     si, text_v86_reflected
        call    put_string
        mov     eax, [v86_reflected]
        call    put_hex8
        mov     si, text_v86_emulated
        call    put_string
        mov     eax, [v86_emulated]
        call    put_hex8
        mov     si, text_v86_privileged
        call    put_string
        mov     ax, [v86_privileged]
        call    put_hex4
        mov     al, 10
        call    put_char
.done:  ret

; The counters of a run, cleared before it.
v86_clear:
        xor     eax, eax
        mov     [v86_reflected], eax
        mov     [v86_emulated], eax
        mov     [v86_privileged], ax
        mov     [v86_logged], ax
        mov     [v86_stopped], al
        ret

bits 32
; ------------------------------------------ the monitor, 32-bit, ring 0
pm_entry:
        mov     ax, SEL_DATA32
        mov     ds, ax
        mov     es, ax
        mov     fs, ax
        mov     gs, ax
        mov     ss, ax
        mov     esp, LOAD_LIN + monitor_stack_top
        and     byte [LOAD_LIN + gdt + SEL_TSS + 5], 0FDh   ; not busy
        mov     ax, SEL_TSS
        ltr     ax
        ; the frame IRETD takes into virtual-8086 mode
        push    dword [LOAD_LIN + v86_gs]
        push    dword [LOAD_LIN + v86_fs]
        push    dword [LOAD_LIN + v86_ds]
        push    dword [LOAD_LIN + v86_es]
        push    dword [LOAD_LIN + v86_ss]
        push    dword [LOAD_LIN + v86_esp]
        movzx   eax, word [LOAD_LIN + v86_flags]
        and     eax, 0FFFh
        or      eax, 00023002h                  ; VM, IOPL 3
        push    eax
        push    dword LOAD_SEG
        movzx   eax, word [LOAD_LIN + v86_ip]
        push    eax
        mov     eax, [LOAD_LIN + v86_regs + 0]
        mov     ebx, [LOAD_LIN + v86_regs + 4]
        mov     ecx, [LOAD_LIN + v86_regs + 8]
        mov     edx, [LOAD_LIN + v86_regs + 12]
        mov     esi, [LOAD_LIN + v86_regs + 16]
        mov     edi, [LOAD_LIN + v86_regs + 20]
        mov     ebp, [LOAD_LIN + v86_regs + 24]
        iretd

; One entry per vector: the same frame for all, an error code of 0 where
; the processor pushes none.
%macro monitor_stub 1
 %if %1 = 8 || (%1 >= 10 && %1 <= 14) || %1 = 17
        nop
        nop
 %else
        push    byte 0
 %endif
        push    strict dword %1
        jmp     strict near monitor_common
%endmacro
MONITOR_STUB_SIZE equ 12
monitor_stubs:
%assign v 0
%rep 256
        monitor_stub v
%assign v v + 1
%endrep

; The frame: PUSHAD's registers, the vector, the error code, then what the
; processor pushed on leaving virtual-8086 mode.
F_EDI   equ 0
F_ESI   equ 4
F_EBP   equ 8
F_EBX   equ 16
F_EDX   equ 20
F_ECX   equ 24
F_EAX   equ 28
F_VEC   equ 32
F_ERR   equ 36
F_EIP   equ 40
F_CS    equ 44
F_EFL   equ 48
F_VESP  equ 52
F_VSS   equ 56
F_VES   equ 60
F_VDS   equ 64
F_VFS   equ 68
F_VGS   equ 72

monitor_common:
        pushad
        mov     ax, SEL_DATA32
        mov     ds, ax
        mov     es, ax
        mov     ebp, esp
        cld
        test    dword [ebp + F_EFL], 20000h
        jz      monitor_fault
        mov     eax, [ebp + F_VEC]
        cmp     eax, 13
        je      general_protection
        cmp     eax, 8
        jb      reflect
        jmp     stop_run

resume:
        popad
        add     esp, 8
        iretd

; Reflects vector EAX into the real-mode handler: FLAGS, CS and IP (the
; frame's, already past the instruction) onto the virtual-8086 stack, IF
; and TF clear, CS:IP from the interrupt vector table.
reflect:
        movzx   ebx, word [ebp + F_VSS]
        shl     ebx, 4
        mov     cx, [ebp + F_VESP]
        sub     cx, 6
        mov     [ebp + F_VESP], cx
        movzx   ecx, cx
        add     ebx, ecx
        mov     dx, [ebp + F_EIP]
        mov     [ebx], dx
        mov     dx, [ebp + F_CS]
        mov     [ebx + 2], dx
        mov     dx, [ebp + F_EFL]
        mov     [ebx + 4], dx
        and     dword [ebp + F_EFL], ~300h
        mov     edx, [eax * 4]
        movzx   ecx, dx
        mov     [ebp + F_EIP], ecx
        shr     edx, 16
        mov     [ebp + F_CS], edx
        inc     dword [LOAD_LIN + v86_reflected]
        jmp     resume

; #GP in virtual-8086 mode: the instruction at CS:IP, after its prefixes.
general_protection:
        movzx   esi, word [ebp + F_CS]
        shl     esi, 4
        movzx   eax, word [ebp + F_EIP]
        add     esi, eax
        xor     ecx, ecx                        ; the instruction's length so far
        xor     edi, edi                        ; 1: operand-size prefix
.prefix:
        cmp     ecx, 8
        jae     stop_run
        mov     al, [esi + ecx]
        cmp     al, 66h
        jne     .p1
        mov     edi, 1
        inc     ecx
        jmp     .prefix
.p1:    cmp     al, 67h
        je      .skip
        cmp     al, 26h
        je      .skip
        cmp     al, 2Eh
        je      .skip
        cmp     al, 36h
        je      .skip
        cmp     al, 3Eh
        je      .skip
        cmp     al, 64h
        je      .skip
        cmp     al, 65h
        je      .skip
        cmp     al, 0F2h
        je      .skip
        cmp     al, 0F3h
        jne     .opcode
.skip:  inc     ecx
        jmp     .prefix
.opcode:
        cmp     al, 0CDh
        je      .int_n
        cmp     al, 0F4h
        je      .hlt
        cmp     al, 0Fh
        je      .two_bytes
        mov     ah, al
        and     ah, 0F4h
        cmp     ah, 0E4h                        ; E4..E7, EC..EF
        je      port_access
        jmp     stop_run
.int_n: movzx   eax, byte [esi + ecx + 1]
        add     ecx, 2
        add     [ebp + F_EIP], cx
        jmp     reflect
.hlt:   cmp     word [ebp + F_CS], LOAD_SEG
        jne     .one_byte
        cmp     word [ebp + F_EIP], v86_exit_hlt
        je      leave_v86
.one_byte:
        inc     ecx
        jmp     privileged
.two_bytes:
        mov     al, [esi + ecx + 1]
        cmp     al, 30h                         ; WRMSR
        je      .two
        cmp     al, 32h                         ; RDMSR
        je      .two
        cmp     al, 09h                         ; WBINVD
        je      .two
        cmp     al, 08h                         ; INVD
        je      .two
        cmp     al, 06h                         ; CLTS
        je      .two
        cmp     al, 01h                         ; LMSW, LGDT, ...: a register operand
        je      .three
        and     al, 0FCh
        cmp     al, 20h                         ; MOV to or from CRn, DRn
        je      .three
        jmp     stop_run
.two:   add     ecx, 2
        jmp     privileged
.three: add     ecx, 3
        jmp     privileged

; The instruction at ESI + (prefixes), ECX bytes long, is skipped; logged
; when it is the program's (each instruction address once; the count is
; of every time).
privileged:
        call    log_if_program
        add     [ebp + F_EIP], cx
        jmp     resume

log_if_program:
        mov     ax, [ebp + F_CS]
        cmp     ax, [LOAD_LIN + run_segment]
        jne     .done
        inc     word [LOAD_LIN + v86_privileged]
        ; one entry per instruction address
        movzx   ebx, word [LOAD_LIN + v86_logged]
        imul    ebx, ebx, 6
.seen:  or      ebx, ebx
        jz      .new
        sub     ebx, 6
        cmp     ax, [LOAD_LIN + v86_log + ebx + 2]
        jne     .seen
        mov     dx, [ebp + F_EIP]
        cmp     dx, [LOAD_LIN + v86_log + ebx + 4]
        jne     .seen
        ret
.new:   movzx   ebx, word [LOAD_LIN + v86_logged]
        cmp     ebx, V86_LOG_ENTRIES
        jae     .done
        inc     word [LOAD_LIN + v86_logged]
        imul    ebx, ebx, 6
        ; the opcode's first two bytes, after the prefixes
        push    ecx
.find:  mov     al, [esi]
        cmp     al, 66h
        je      .next
        cmp     al, 67h
        je      .next
        cmp     al, 0F3h
        je      .next
        cmp     al, 2Eh
        jne     .found
.next:  inc     esi
        jmp     .find
.found: mov     ax, [esi]
        xchg    al, ah
        mov     [LOAD_LIN + v86_log + ebx], ax
        mov     ax, [ebp + F_CS]
        mov     [LOAD_LIN + v86_log + ebx + 2], ax
        mov     ax, [ebp + F_EIP]
        mov     [LOAD_LIN + v86_log + ebx + 4], ax
        pop     ecx
.done:  ret

; IN and OUT, byte, word or doubleword, the port in the instruction or DX:
; carried out for the virtual-8086 code.
port_access:
        movzx   edx, word [ebp + F_EDX]
        mov     bl, al                          ; the opcode
        inc     ecx
        test    bl, 08h
        jnz     .port_known
        movzx   edx, byte [esi + ecx]
        inc     ecx
.port_known:
        push    esi
        push    ebx
        push    edx
        call    log_if_program
        pop     edx
        pop     ebx
        pop     esi
        mov     eax, [ebp + F_EAX]
        test    bl, 02h
        jnz     .output
        test    bl, 01h
        jnz     .in_wide
        in      al, dx
        mov     [ebp + F_EAX], al
        jmp     .done
.in_wide:
        or      edi, edi
        jnz     .in_dword
        in      ax, dx
        mov     [ebp + F_EAX], ax
        jmp     .done
.in_dword:
        in      eax, dx
        mov     [ebp + F_EAX], eax
        jmp     .done
.output:
        test    bl, 01h
        jnz     .out_wide
        out     dx, al
        jmp     .done
.out_wide:
        or      edi, edi
        jnz     .out_dword
        out     dx, ax
        jmp     .done
.out_dword:
        out     dx, eax
.done:  mov     ax, [ebp + F_CS]
        cmp     ax, [LOAD_LIN + run_segment]
        je      .counted
        inc     dword [LOAD_LIN + v86_emulated]
.counted:
        add     [ebp + F_EIP], cx
        jmp     resume

; The HLT at v86_exit_hlt: the virtual-8086 state after it into the save
; area, then real mode.
leave_v86:
        mov     eax, [ebp + F_EIP]
        inc     eax
        mov     [LOAD_LIN + v86_ip], ax
        mov     eax, [ebp + F_EFL]
        and     eax, 0FFFh
        or      eax, 2
        mov     [LOAD_LIN + v86_flags], ax
        mov     eax, [ebp + F_EAX]
        mov     [LOAD_LIN + v86_regs + 0], eax
        mov     eax, [ebp + F_EBX]
        mov     [LOAD_LIN + v86_regs + 4], eax
        mov     eax, [ebp + F_ECX]
        mov     [LOAD_LIN + v86_regs + 8], eax
        mov     eax, [ebp + F_EDX]
        mov     [LOAD_LIN + v86_regs + 12], eax
        mov     eax, [ebp + F_ESI]
        mov     [LOAD_LIN + v86_regs + 16], eax
        mov     eax, [ebp + F_EDI]
        mov     [LOAD_LIN + v86_regs + 20], eax
        mov     eax, [ebp + F_EBP]
        mov     [LOAD_LIN + v86_regs + 24], eax
        mov     eax, [ebp + F_VESP]
        mov     [LOAD_LIN + v86_esp], eax
        mov     eax, [ebp + F_VSS]
        mov     [LOAD_LIN + v86_ss], eax
        mov     eax, [ebp + F_VDS]
        mov     [LOAD_LIN + v86_ds], eax
        mov     eax, [ebp + F_VES]
        mov     [LOAD_LIN + v86_es], eax
        mov     eax, [ebp + F_VFS]
        mov     [LOAD_LIN + v86_fs], eax
        mov     eax, [ebp + F_VGS]
        mov     [LOAD_LIN + v86_gs], eax
        jmp     to_real_mode

; Anything else: the run ends where the stand-in's programs end, status
; FFh "via the V86 monitor", with what stopped it noted.
stop_run:
        mov     byte [LOAD_LIN + v86_stopped], 1
        mov     eax, [ebp + F_VEC]
        mov     [LOAD_LIN + v86_stop_vector], al
        mov     eax, [ebp + F_ERR]
        mov     [LOAD_LIN + v86_stop_error], eax
        mov     ax, [ebp + F_CS]
        mov     [LOAD_LIN + v86_stop_cs], ax
        mov     ax, [ebp + F_EIP]
        mov     [LOAD_LIN + v86_stop_ip], ax
        movzx   esi, word [ebp + F_CS]
        shl     esi, 4
        movzx   eax, word [ebp + F_EIP]
        mov     eax, [esi + eax]
        mov     [LOAD_LIN + v86_stop_bytes], eax
        mov     byte [LOAD_LIN + run_status], 0FFh
        mov     byte [LOAD_LIN + run_exit_via], 6
        mov     word [LOAD_LIN + v86_ip], program_ended
        mov     word [LOAD_LIN + v86_flags], 0002h
        mov     dword [LOAD_LIN + v86_ss], 0
        movzx   eax, word [LOAD_LIN + standin_sp]
        mov     [LOAD_LIN + v86_esp], eax
        mov     dword [LOAD_LIN + v86_ds], LOAD_SEG
        mov     dword [LOAD_LIN + v86_es], LOAD_SEG
        jmp     to_real_mode

; A fault in the monitor itself: said on the debug port, and the machine
; stops (the test's time limit ends it).
monitor_fault:
        mov     esi, LOAD_LIN + text_monitor_fault
.say:   lodsb
        or      al, al
        jz      .stop
        out     DEBUG_PORT, al
        jmp     .say
.stop:  cli
        hlt
        jmp     .stop

to_real_mode:
        jmp     SEL_CODE16:real16

bits 16
real16:
        mov     ax, SEL_DATA16
        mov     ds, ax
        mov     es, ax
        mov     fs, ax
        mov     gs, ax
        mov     ss, ax
        mov     eax, cr0
        and     al, 0FEh
        mov     cr0, eax
        jmp     LOAD_SEG:real_mode_back

; ------------------------------------------------------ debug port output
; These keep every register but AX and SI (put_string) and flags.
put_char:
        out     DEBUG_PORT, al
        mov     [cs:last_char], al
        ret

; a line end unless the last character sent was one
fresh_line:
        cmp     byte [cs:last_char], 10
        je      .done
        push    ax
        mov     al, 10
        call    put_char
        pop     ax
.done:  ret

put_string:                             ; CS:SI, zero-terminated
        cs lodsb
        or      al, al
        jz      .done
        call    put_char
        jmp     put_string
.done:  ret

%define NUMBER_PREFIX put
%include "numbers.inc"

; ------------------------------------------------------------ INT 21h
; Entered with the program's registers; keeps every register that a
; function does not return in. Flags: CF of the saved FLAGS is the result.
int21_entry:
        cmp     byte [cs:run_trace], 0
        je      .untraced
        call    trace_call
.untraced:
        cmp     byte [cs:run_in_init], 0
        je      .any
        cmp     ah, 30h
        je      dos_version
        cmp     ah, 35h
        je      dos_get_vector
        cmp     ah, 25h
        je      dos_set_vector
        push    ax
        call    fresh_line
        push    si
        mov     si, text_not_in_init
        call    put_string
        pop     si
        pop     ax
        call    put_hex4
        push    ax
        mov     al, 10
        call    put_char
        pop     ax
        mov     ax, 1
        jmp     dos_fail
.any:
        cmp     ah, 40h
        je      dos_write
        cmp     ah, 35h
        je      dos_get_vector
        cmp     ah, 25h
        je      dos_set_vector
        cmp     ax, 3800h
        je      dos_country
        cmp     ah, 4Ch
        je      dos_exit
        cmp     ah, 00h
        je      dos_exit_0
        cmp     ah, 09h
        je      dos_print_string
        cmp     ah, 30h
        je      dos_version
        cmp     ah, 33h
        je      dos_break_flag
        cmp     ah, 3Eh
        je      dos_ok
        cmp     ah, 4Ah
        je      dos_ok
        cmp     ax, 4400h
        je      dos_device_info
        cmp     ah, 62h
        je      dos_get_psp
        cmp     ah, 51h
        je      dos_get_psp
        cmp     ah, 19h
        je      dos_current_drive
        ; anything else is reported and refused
        push    ax
        call    fresh_line
        push    si
        mov     si, text_unsupported
        call    put_string
        pop     si
        pop     ax
        call    put_hex4
        push    ax
        mov     al, 10
        call    put_char
        pop     ax
        mov     ax, 1                   ; invalid function
        jmp     dos_fail

; flag t: one line per call, "@@ int 21h AX=.... BX=.... CX=.... DX=...."
trace_call:
        push    ax
        push    si
        call    fresh_line
        mov     si, text_trace
        call    put_string
        pop     si
        pop     ax
        push    ax
        push    si
        call    put_hex4
        mov     si, text_bx
        call    put_string
        mov     ax, bx
        call    put_hex4
        mov     si, text_cx
        call    put_string
        mov     ax, cx
        call    put_hex4
        mov     si, text_dx
        call    put_string
        mov     ax, dx
        call    put_hex4
        mov     al, 10
        call    put_char
        pop     si
        pop     ax
        ret

dos_ok:
        push    bp
        mov     bp, sp
        and     word [bp + 6], 0FFFEh   ; saved FLAGS: CF clear
        pop     bp
        iret

dos_fail:
        push    bp
        mov     bp, sp
        or      word [bp + 6], 1        ; CF set
        pop     bp
        iret

; AH=40h: BX handle, CX count, DS:DX data. Handles 1 and 2 go to the
; debug port, wherever the handle table says they point.
dos_write:
        cmp     bx, 1
        je      .out
        cmp     bx, 2
        je      .out
        cmp     bx, 4
        jbe     .nowhere
        mov     ax, 6                   ; invalid handle
        jmp     dos_fail
.nowhere:
        mov     ax, cx
        jmp     dos_ok
.out:   push    si
        push    cx
        mov     si, dx
        jcxz    .done
.byte:  lodsb
        call    put_char
        loop    .byte
.done:  pop     cx
        pop     si
        mov     ax, cx
        jmp     dos_ok

; AH=09h: DS:DX, text up to '$', to standard output
dos_print_string:
        push    si
        mov     si, dx
.byte:  lodsb
        cmp     al, '$'
        je      .done
        call    put_char
        jmp     .byte
.done:  pop     si
        mov     al, '$'
        jmp     dos_ok

; AH=35h: AL vector -> ES:BX
dos_get_vector:
        push    si
        xor     bx, bx
        mov     es, bx
        movzx   si, al
        shl     si, 2
        mov     bx, [es:si]
        mov     es, [es:si + 2]
        pop     si
        jmp     dos_ok

; AH=25h: AL vector := DS:DX
dos_set_vector:
        push    es
        push    si
        xor     si, si
        mov     es, si
        movzx   si, al
        shl     si, 2
        mov     [es:si], dx
        mov     [es:si + 2], ds
        pop     si
        pop     es
        jmp     dos_ok

; AX=3800h: BX := the run's country, DS:DX := its country information
dos_country:
        push    es
        push    di
        push    si
        push    cx
        push    ds
        pop     es
        mov     di, dx
        push    cs
        pop     ds
        mov     si, country_usa
        cmp     word [run_country], 49
        jne     .copy
        mov     si, country_germany
.copy:  mov     cx, 34
        rep movsb
        mov     bx, [run_country]
        push    es
        pop     ds
        pop     cx
        pop     si
        pop     di
        pop     es
        jmp     dos_ok

dos_version:                            ; 5.0, or the run's version
        movzx   ax, byte [cs:run_dos_major]
        xor     bx, bx
        xor     cx, cx
        jmp     dos_ok

; AX=3300h get, AX=3301h set (DL) the break checking flag
dos_break_flag:
        cmp     al, 00h
        jne     .set
        mov     dl, [cs:break_checking]
        jmp     dos_ok
.set:   cmp     al, 01h
        jne     .other
        mov     [cs:break_checking], dl
        jmp     dos_ok
.other: mov     ax, 1
        jmp     dos_fail

; AX=4400h: the device word of handle BX
dos_device_info:
        mov     dx, 80D3h               ; console: character device, stdin+stdout
        cmp     bx, 1
        jne     dos_ok
        cmp     byte [cs:run_redirected], 0
        je      dos_ok
        mov     dx, 0002h               ; a file on drive C:
        jmp     dos_ok

dos_get_psp:
        mov     bx, PROG_SEG
        jmp     dos_ok

dos_current_drive:
        mov     al, 0                   ; A:
        jmp     dos_ok

dos_exit:
        mov     [cs:run_status], al
        mov     byte [cs:run_exit_via], 0
        jmp     program_ended
dos_exit_0:
        mov     byte [cs:run_status], 0
        mov     byte [cs:run_exit_via], 1
        jmp     program_ended

int20_entry:
        mov     byte [cs:run_status], 0
        mov     byte [cs:run_exit_via], 2
        jmp     program_ended

; The terminate address in the PSP: a program that jumps there has ended.
int22_entry:
        mov     byte [cs:run_status], 0
        mov     byte [cs:run_exit_via], 5
        jmp     program_ended

; DOS's own Ctrl-C handler ends the program.
int23_entry:
        mov     byte [cs:run_status], 0
        mov     byte [cs:run_exit_via], 3
        jmp     program_ended

; ------------------------------------------------------------ INT 16h
; Key reads and key checks come from the run's keys; the rest goes to the
; BIOS.
int16_entry:
        cmp     ah, 00h
        je      .read
        cmp     ah, 10h
        je      .read
        cmp     ah, 01h
        je      .check
        cmp     ah, 11h
        je      .check
        jmp     far [cs:bios_int16]
.read:  push    bx
        mov     bx, [cs:run_key_next]
        cmp     bx, [cs:run_key_count]
        jb      .take
        pop     bx
        inc     word [cs:run_empty_key_reads]
        cmp     word [cs:run_empty_key_reads], MAX_EMPTY_KEY_READS
        ja      .give_up
        mov     ax, 1C0Dh               ; Enter
        iret
.take:  inc     word [cs:run_key_next]
        shl     bx, 1
        mov     ax, [cs:run_keys + bx]
        call    break_key_arrives
        pop     bx
        iret
.give_up:
        mov     byte [cs:run_status], 0FFh
        mov     byte [cs:run_exit_via], 4
        jmp     program_ended
.check: push    bp
        mov     bp, sp
        push    bx
        mov     bx, [cs:run_key_next]
        cmp     bx, [cs:run_key_count]
        jb      .waiting
        or      word [bp + 6], 40h      ; ZF set: no key
        pop     bx
        pop     bp
        iret
.waiting:
        shl     bx, 1
        mov     ax, [cs:run_keys + bx]
        and     word [bp + 6], 0FFBFh   ; ZF clear: AX is the next key
        pop     bx
        pop     bp
        iret

; A Ctrl-Break key (0000h) next in the buffer: the BIOS's keyboard handler
; set bit 7 of 0040:0071h when it stored the key.
break_key_arrives:
        push    bx
        push    ds
        mov     bx, [cs:run_key_next]
        cmp     bx, [cs:run_key_count]
        jae     .done
        shl     bx, 1
        cmp     word [cs:run_keys + bx], 0
        jne     .done
        push    word 40h
        pop     ds
        or      byte [71h], 80h
.done:  pop     ds
        pop     bx
        ret

; What a run leaves for DOS in the keyboard: keys of its list that it did
; not read, and the BIOS's Ctrl-Break bit, which a DOS such as FreeDOS
; polls and acts on after the program. Both are noted; the bit is cleared
; for the next run.
check_keyboard:
        mov     ax, [run_key_count]
        sub     ax, [run_key_next]
        jbe     .keys_read
        call    fresh_line
        mov     si, text_keys_left
        call    put_string
        call    put_decimal
        mov     al, 10
        call    put_char
.keys_read:
        push    word 40h
        pop     es
        test    byte [es:71h], 80h
        jz      .done
        and     byte [es:71h], 7Fh
        call    fresh_line
        mov     si, text_break_bit
        call    put_string
.done:  ret

case_map:
        retf

; ------------------------------------------------------------------- data
text_run:        db "@@ run ", 0
text_exit:       db "@@ exit ", 0
text_status:     db ": status=", 0
text_via:        db " via ", 0
text_vector:     db "@@ vector ", 0
text_changed:    db " changed: ", 0
text_arrow:      db " -> ", 0
text_cursor:     db "@@ cursor ", 0
text_screen:     db "@@ screen ", 0
text_attributes: db "@@ attributes ", 0
text_end:        db "@@ end", 10, 0
text_done:       db "@@ done", 10, 0
text_cr0:        db "@@ boot: CR0 ", 0
text_too_big:    db "@@ program too big for a .COM", 10, 0
text_keys_left:  db "@@ keys left: ", 0
text_dos_lines:  db "DOS kernel stand-in", 13, 10, "HIMEM stand-in", 13, 10, "A:\>", 0
text_break_bit:  db "@@ break bit 0040:0071h left set", 10, 0
text_trace:      db "@@ int 21h AX=", 0
text_bx:         db " BX=", 0
text_cx:         db " CX=", 0
text_dx:         db " DX=", 0
text_unsupported: db "@@ unsupported INT 21h AX=", 0
text_not_in_init: db "@@ not offered during INIT: INT 21h AX=", 0
text_register:   db "@@ register ", 0
text_break_checking: db "@@ DOS's Ctrl-C checking changed", 10, 0
text_device_status: db ": device status=", 0
text_end_address: db " end=", 0
text_kept:       db " kept=", 0
text_units:      db " units=", 0
text_error_flag: db " flag=", 0
text_attribute:  db " attribute=", 0
text_shutdown:   db "Shutdown", 0
via_4c:          db "4Ch", 0
via_00:          db "00h", 0
via_int20:       db "INT 20h", 0
via_int23:       db "INT 23h", 0
via_keys:        db "keys (the program kept reading keys)", 0
via_int22:       db "INT 22h", 0
via_v86:         db "the V86 monitor", 0
exit_via_texts:  dw via_4c, via_00, via_int20, via_int23, via_keys, via_int22, via_v86
text_v86_executed: db "@@ v86: the program executed ", 0
text_at:         db " at ", 0
text_v86_stopped: db "@@ v86: stopped at ", 0
text_v86_vector: db ": vector ", 0
text_v86_error:  db " error ", 0
text_v86_bytes:  db " bytes ", 0
text_v86_summary: db "@@ v86 ", 0
text_v86_reflected: db ": reflected=", 0
text_v86_emulated: db " emulated=", 0
text_v86_privileged: db " privileged=", 0
text_monitor_fault: db "@@ v86: fault in the monitor", 10, 0

; country information, 34 bytes: date format, currency, thousands and
; decimal separators, date and time separators, currency format, digits,
; time format, case map routine, list separator, reserved
country_usa:
        dw 0
        db "$", 0, 0, 0, 0
        db ",", 0, ".", 0, "-", 0, ":", 0
        db 0, 2, 0
        dw case_map, LOAD_SEG
        db ",", 0
        times 10 db 0
country_germany:
        dw 1
        db "DM", 0, 0, 0
        db ".", 0, ",", 0, ".", 0, ":", 0
        db 3, 2, 1
        dw case_map, LOAD_SEG
        db ";", 0
        times 10 db 0

environment:
        db "COMSPEC=A:\COMMAND.COM", 0, 0
        dw 1
        db "A:\PROGRAM.COM", 0
environment_end:

last_char:          db 0                ; a line end before the first marker
break_checking:     db 1
bios_int16:         dd 0
list_pos:           dw 0
line_start:         dw 0
line_end:           dw 0
run_number:         dw 0
run_program_letter: db 0
run_country:        dw 0
run_redirected:     db 0
run_screen:         db 0
run_attributes:     db 0
run_trace:          db 0
run_status:         db 0
run_exit_via:       db 0
run_tail_length:    dw 0
run_tail:           times MAX_LINE_TAIL db 0
run_key_count:      dw 0
run_key_next:       dw 0
run_empty_key_reads: dw 0
run_keys:           times MAX_KEYS dw 0
standin_sp:         dw 0
run_short_memory:   db 0
run_dos_major:      db 5
run_in_init:        db 0
break_checking_before: db 0
driver_entry_ptr:   dw 0, DRV_SEG
INIT_REQUEST_LENGTH equ 19h
init_request:       times INIT_REQUEST_LENGTH db 0
device_line:        times MAX_LINE_TAIL + 4 db 0
REGISTER_COUNT      equ 14
run_v86:            db 0
run_dos_lines:      db 0
run_lf_alone:       db 0
run_segment:        dw PROG_SEG
v86_active:         db 0
pic_masks:          dw 0
v86_stopped:        db 0
v86_stop_vector:    db 0
v86_stop_cs:        dw 0
v86_stop_ip:        dw 0
v86_ip:             dw 0
v86_flags:          dw 0
v86_privileged:     dw 0
v86_logged:         dw 0
v86_log:            times V86_LOG_ENTRIES * 3 dw 0
        align 4
v86_stop_error:     dd 0
v86_stop_bytes:     dd 0
v86_reflected:      dd 0
v86_emulated:       dd 0
v86_regs:           times 7 dd 0
v86_esp:            dd 0
v86_ss:             dd 0
v86_ds:             dd 0
v86_es:             dd 0
v86_fs:             dd 0
v86_gs:             dd 0
gdt_descriptor:     dw gdt_end - gdt - 1
                    dd LOAD_LIN + gdt - standin_start
idt_descriptor:     dw 256 * 8 - 1
                    dd LOAD_LIN + idt - standin_start
real_idt_descriptor: dw 3FFh
                    dd 0
        align 8
gdt:    dq      0
        dw      0FFFFh, 0                       ; 08h code, 32-bit, flat
        db      0, 9Ah, 0CFh, 0
        dw      0FFFFh, 0                       ; 10h data, 32-bit, flat
        db      0, 92h, 0CFh, 0
        dw      103, (LOAD_LIN + tss - standin_start) & 0FFFFh
        db      (LOAD_LIN + tss - standin_start) >> 16, 89h, 0, 0   ; 18h the task state
        dw      0FFFFh, LOAD_LIN & 0FFFFh       ; 20h code, 16-bit, the stand-in's
        db      LOAD_LIN >> 16, 9Ah, 0, 0
        dw      0FFFFh, 0                       ; 28h data, 16-bit, from 0
        db      0, 92h, 0, 0
gdt_end:
        align 8
idt:
%assign v 0
%rep 256
        dw      (LOAD_LIN + monitor_stubs - standin_start + v * MONITOR_STUB_SIZE) & 0FFFFh
        dw      SEL_CODE32
        db      0, 8Eh                          ; a 32-bit interrupt gate for ring 0
        dw      (LOAD_LIN + monitor_stubs - standin_start + v * MONITOR_STUB_SIZE) >> 16
%assign v v + 1
%endrep
; the task state: the monitor's stack; no I/O permission map (its offset
; is the segment's end), so every port access in virtual-8086 mode faults
        align 4
tss:    dd      0
        dd      LOAD_LIN + monitor_stack_top - standin_start
        dd      SEL_DATA32
        times 102 - 12 db 0
        dw      104
        align 4
monitor_stack:      times 4096 db 0
monitor_stack_top:
        align 4
; what DOS's registers hold when it calls the interrupt entry (SS, SP, DS
; and FLAGS filled in at the call) and what they hold afterwards
regs_before:        dd 0A1A20001h, 0B1B20002h, 0C1C20003h, 0D1D20004h
                    dd 0E1E20005h, 0F1F20006h, 01020007h
                    dd 0, 2222h, 3333h, 4444h, 0, 0, 0
regs_after:         times REGISTER_COUNT dd 0
register_names:     dd name_eax, name_ebx, name_ecx, name_edx, name_esi, name_edi, name_ebp
                    dd name_ds, name_es, name_fs, name_gs, name_ss, name_sp, name_flags
name_eax: db "EAX", 0
name_ebx: db "EBX", 0
name_ecx: db "ECX", 0
name_edx: db "EDX", 0
name_esi: db "ESI", 0
name_edi: db "EDI", 0
name_ebp: db "EBP", 0
name_ds: db "DS", 0
name_es: db "ES", 0
name_fs: db "FS", 0
name_gs: db "GS", 0
name_ss: db "SS", 0
name_sp: db "SP", 0
name_flags: db "FLAGS", 0
        align 4
vector_copy:        times 1024 db 0

list_text:
        incbin  LIST
LIST_LENGTH equ $ - list_text

        align 16
probe_image:
        incbin  PROBE
PROBE_LENGTH equ $ - probe_image

        align 16
program_image:
        incbin  PROGRAM
PROGRAM_LENGTH equ $ - program_image

        align 16
driver_image:
        incbin  DRIVER
DRIVER_LENGTH equ $ - driver_image

        align 512
standin_end:

LOAD_SECTORS equ (standin_end - standin_start) / 512
