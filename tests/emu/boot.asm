; The boot floppy of memtap's emulator tests: a boot sector that loads the
; rest of the floppy, and a stand-in for the few DOS services that a .COM
; program such as memtap.com uses. It runs the programs of a list of command
; lines one after the other in one boot, so whatever a run leaves in the
; processor and chipset is there for the next one, and sends everything a
; program writes to handles 1 and 2 to the emulator's debug port (E9h).
;
;   nasm -f bin -DPROGRAM='"memtap.com"' -DPROBE='"probe.com"' \
;        -DLIST='"runs.txt"' -o floppy.img boot.asm
;
; The list: one run per line, "<program> <country> <flags><tail>[|<keys>]".
;   program  m = PROGRAM, p = PROBE
;   country  the decimal code that INT 21h AX=3800h gives back in BX
;   flags    letters: r = standard output redirected (the PSP's handle table
;            entry for handle 1 is 05h instead of the console's 01h),
;            s = dump the text screen after the run, a = dump the attributes,
;            t = one line per INT 21h call with its registers
;   tail     the command tail, from the blank after the flags to the end of
;            the line or a '|'; nothing after the flags gives an empty tail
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
;   @@ exit N: status=SS via 4Ch|00h|INT 20h|INT 22h|INT 23h|keys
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
DEBUG_PORT   equ 0E9h
EXIT_PORT    equ 0F4h
SHUTDOWN_PORT equ 8900h
SECTORS_PER_TRACK equ 18        ; 1.44 MB floppy
HEADS        equ 2
MAX_TAIL     equ 126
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
.f4:    inc     si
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
        cmp     cx, MAX_TAIL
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

        call    build_psp
        call    copy_program
        jc      .too_big

        ; the vector table as it is before the program runs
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

        mov     byte [run_exit_via], 0
        mov     [standin_sp], sp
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

; Every way out of the program comes here, on our own stack, with the
; status in [run_status] and the way in [run_exit_via].
program_ended:
        cli
        xor     ax, ax
        mov     ss, ax
        mov     ax, LOAD_SEG
        mov     ds, ax
        mov     sp, [standin_sp]
        cld
        sti
        call    check_vectors
        call    check_keyboard
        call    fresh_line
        mov     si, text_exit
        call    put_string
        mov     ax, [run_number]
        call    put_decimal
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
        ; the command tail
        mov     cx, [run_tail_length]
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

put_hex4:
        push    ax
        mov     al, ah
        call    put_hex2
        pop     ax
put_hex2:
        push    ax
        shr     al, 4
        call    put_nibble
        pop     ax
put_nibble:
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .digit
        add     al, 'A' - '9' - 1
.digit: call    put_char
        pop     ax
        ret

put_decimal:                            ; AX, unsigned
        push    bx
        push    cx
        push    dx
        mov     bx, 10
        xor     cx, cx
.div:   xor     dx, dx
        div     bx
        push    dx
        inc     cx
        or      ax, ax
        jnz     .div
.out:   pop     ax
        add     al, '0'
        call    put_char
        loop    .out
        pop     dx
        pop     cx
        pop     bx
        ret

; ------------------------------------------------------------ INT 21h
; Entered with the program's registers; keeps every register that a
; function does not return in. Flags: CF of the saved FLAGS is the result.
int21_entry:
        cmp     byte [cs:run_trace], 0
        je      .untraced
        call    trace_call
.untraced:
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

dos_version:                            ; 5.0
        mov     ax, 0005h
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
text_break_bit:  db "@@ break bit 0040:0071h left set", 10, 0
text_trace:      db "@@ int 21h AX=", 0
text_bx:         db " BX=", 0
text_cx:         db " CX=", 0
text_dx:         db " DX=", 0
text_unsupported: db "@@ unsupported INT 21h AX=", 0
text_shutdown:   db "Shutdown", 0
via_4c:          db "4Ch", 0
via_00:          db "00h", 0
via_int20:       db "INT 20h", 0
via_int23:       db "INT 23h", 0
via_keys:        db "keys (the program kept reading keys)", 0
via_int22:       db "INT 22h", 0
exit_via_texts:  dw via_4c, via_00, via_int20, via_int23, via_keys, via_int22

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
run_tail:           times MAX_TAIL db 0
run_key_count:      dw 0
run_key_next:       dw 0
run_empty_key_reads: dw 0
run_keys:           times MAX_KEYS dw 0
standin_sp:         dw 0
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

        align 512
standin_end:

LOAD_SECTORS equ (standin_end - standin_start) / 512
