// probe.com: the DOS platform layer of memtap.com on its own, under a real
// (emulated) DOS and BIOS. The first parameter chooses the check; results
// go to standard output (redirected to a file by the test's batch file) one
// "name: value" line each, and some checks end with a chosen exit status,
// which the batch file tests with IF ERRORLEVEL.
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos_services.h"
#include "platform/interrupts.h"
#include "platform/output_routing.h"
#include "platform/parameters.h"
#include "platform/processor.h"
#include "platform/termination.h"

// The console reads its texts in the language in force (the command loop's
// flag in memtap.com): the probe's are English.
bool german = false;

// The resident INT 21h hook that answers the country query with a chosen
// code (country_hook.S).
extern "C" {
void country_hook_entry();
extern FarPointer country_hook_previous;
extern uint16_t country_hook_code;
extern uint8_t country_hook_clobber;
}

namespace {

void out(const char* s) {
    stream_write(s, c_string_length(s));
}

void out(const CommandText& text) {
    stream_write(text.chars, text.length);
}

void out_hex(uint32_t value, uint8_t digits) {
    char chars[8];
    for (uint8_t i = 0; i < digits; ++i) {
        chars[digits - 1 - i] = "0123456789ABCDEF"[value & 0x0F];
        value >>= 4;
    }
    stream_write(chars, digits);
}

void out_decimal(uint32_t value) {
    char chars[10];
    uint8_t n = 0;
    do {
        chars[sizeof chars - 1 - n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    stream_write(chars + sizeof chars - n, n);
}

void out_line(const char* name, const char* value) {
    out(name);
    out(": ");
    out(value);
    out("\r\n");
}

void out_far(FarPointer p) {
    out_hex(p.segment, 4);
    out(":");
    out_hex(p.offset, 4);
}

bool parameter_is(int16_t n, const char* word) {
    CommandText text;
    param_text(n, text);
    return text_equals(text, word);
}

uint16_t parameter_number(int16_t n) {
    CommandText text;
    param_text(n, text);
    uint16_t value = 0;
    for (uint16_t i = 0; i < text.length; ++i) {
        value = static_cast<uint16_t>(value * 10 + (text.chars[i] - '0'));
    }
    return value;
}

// Puts a key into the BIOS keyboard buffer as if it had been typed:
// INT 16h AH = 05h, CH = scan code, CL = character.
void stuff_key(uint16_t key) {
    bios_int_16(0x0500, 0, key);
}

void stuff_text(const char* s) {
    for (; *s != 0; ++s) {
        stuff_key(static_cast<uint8_t>(*s));
    }
}

// --- PARAMS: the command tail split into parameters ---------------------

void check_params() {
    int16_t count = param_count();
    out("count: ");
    out_decimal(static_cast<uint32_t>(count));
    out("\r\n");
    for (int16_t n = 1; n <= count + 1; ++n) {
        CommandText text;
        param_text(n, text);
        out("[");
        out(text);
        out("]\r\n");
    }
}

// --- TRAPS: the exception entry stubs -----------------------------------

volatile uint16_t trap_count;
TrapFrame seen_frame;

void step_over(TrapFrame* frame) {
    trap_count = static_cast<uint16_t>(trap_count + 1);
    seen_frame = *frame;
    frame->ip = static_cast<uint16_t>(frame->ip + 2);
}

void report_trap(const char* name, bool ok) {
    out_line(name, ok ? "ok" : "FAILED");
}

// UD2 (0Fh 0Bh) is undefined on every x86 processor: a real #UD on vector
// 06h. The registers around it must come back as they were.
void check_invalid_opcode_trap() {
    FarPointer previous = get_interrupt_vector(0x06);
    set_interrupt_vector(0x06, trap_entry(0x06, step_over));
    trap_count = 0;
    uint16_t flags_before = cpu_read_flags();
    uint32_t fault_ip, esi, edi, ebx;
    asm volatile("movl $0x12345678, %%esi\n\t"
                 "movl $0x9ABCDEF0, %%edi\n\t"
                 "movl $0x0F1E2D3C, %%ebx\n\t"
                 "movl $1f, %0\n"
                 "1:\t.byte 0x0f, 0x0b\n\t"
                 : "=&a"(fault_ip), "=&S"(esi), "=&D"(edi), "=&b"(ebx)
                 :
                 : "memory", "cc");
    set_interrupt_vector(0x06, previous);
    report_trap("ud2 trapped once", trap_count == 1);
    report_trap("ud2 frame ip", seen_frame.ip == static_cast<uint16_t>(fault_ip));
    report_trap("ud2 frame cs", seen_frame.cs == program_segment());
    report_trap("ud2 frame flags", (seen_frame.flags & 0x0ED5) == (flags_before & 0x0ED5));
    report_trap("ud2 registers kept", esi == 0x12345678 && edi == 0x9ABCDEF0 && ebx == 0x0F1E2D3C);
    report_trap("vector 06 given back", far_pointer_equal(get_interrupt_vector(0x06), previous));
}

// A fault inside a handler enters the stub again while the first frame is
// still in use on the stub's stack: both must come back.
void step_over_with_fault_inside(TrapFrame* frame) {
    trap_count = static_cast<uint16_t>(trap_count + 1);
    if (trap_count == 1) {
        asm volatile(".byte 0x0f, 0x0b" : : : "memory"); // ud2
    }
    frame->ip = static_cast<uint16_t>(frame->ip + 2);
}

void check_nested_trap() {
    FarPointer previous = get_interrupt_vector(0x06);
    set_interrupt_vector(0x06, trap_entry(0x06, step_over_with_fault_inside));
    trap_count = 0;
    uint32_t esi, edi, ebx;
    asm volatile("movl $0x12345678, %%esi\n\t"
                 "movl $0x9ABCDEF0, %%edi\n\t"
                 "movl $0x0F1E2D3C, %%ebx\n\t"
                 ".byte 0x0f, 0x0b\n\t"
                 : "=&S"(esi), "=&D"(edi), "=&b"(ebx)
                 :
                 : "memory", "cc");
    set_interrupt_vector(0x06, previous);
    report_trap("fault in a handler trapped", trap_count == 2);
    report_trap("fault in a handler, registers kept",
                esi == 0x12345678 && edi == 0x9ABCDEF0 && ebx == 0x0F1E2D3C);
}

// A software INT 0Dh enters the stub as the processor's #GP does, with the
// return address after the INT: the handler's step of 2 must skip the
// 2-byte JMP behind it.
void check_general_protection_stub() {
    FarPointer previous = get_interrupt_vector(0x0D);
    cpu_disable_interrupts(); // vector 0Dh is also IRQ 5
    set_interrupt_vector(0x0D, trap_entry(0x0D, step_over));
    trap_count = 0;
    uint32_t stepped;
    asm volatile("xorl %0, %0\n\t"
                 "int $0x0d\n\t"
                 ".byte 0xeb, 0x06\n\t" // jmp +6: over the MOVL, reached without the step
                 "movl $1, %0\n\t"      // 6 bytes in 16-bit code
                 : "=&r"(stepped)
                 :
                 : "memory");
    set_interrupt_vector(0x0D, previous);
    cpu_enable_interrupts();
    report_trap("int 0d stepped over", trap_count == 1 && stepped == 1);
    report_trap("vector 0d given back", far_pointer_equal(get_interrupt_vector(0x0D), previous));
}

// CPUID and RDMSR as the core runs them: under the #UD trap (and the #GP
// trap for RDMSR). What the processor answers is printed.
void check_processor_primitives() {
    FarPointer previous_ud = get_interrupt_vector(0x06);
    set_interrupt_vector(0x06, trap_entry(0x06, step_over));
    trap_count = 0;
    CpuidRegisters regs = {0, 0, 0, 0};
    cpu_cpuid(0, regs);
    bool cpuid_faulted = trap_count != 0;
    if (!cpuid_faulted) {
        char vendor[12];
        uint32_t words[3] = {regs.ebx, regs.edx, regs.ecx};
        for (uint8_t i = 0; i < 12; ++i) {
            vendor[i] = static_cast<char>(words[i / 4] >> (8 * (i % 4)));
        }
        cpu_cpuid(1, regs);
        out("cpuid: ");
        stream_write(vendor, 12);
        out(" family ");
        out_hex(regs.eax >> 8 & 0x0F, 1);
        out("\r\n");
    } else {
        out_line("cpuid", "invalid opcode");
    }

    FarPointer previous_gp = get_interrupt_vector(0x0D);
    cpu_disable_interrupts();
    set_interrupt_vector(0x0D, trap_entry(0x0D, step_over));
    trap_count = 0;
    uint32_t low = 0x11111111, high = 0x22222222;
    cpu_rdmsr(0x1000, low, high);
    set_interrupt_vector(0x0D, previous_gp);
    cpu_enable_interrupts();
    set_interrupt_vector(0x06, previous_ud);
    out_line("rdmsr 1000", trap_count != 0 ? "fault" : "read");
    if (trap_count != 0) {
        report_trap("rdmsr fault keeps eax edx", low == 0x11111111 && high == 0x22222222);
    }

    uint16_t flags = cpu_flags_after_compare();
    report_trap("flags after cmp ax,ax", (flags & 0x08D5) == 0x0044);
    report_trap("msw real mode", (cpu_read_msw() & 1) == 0);
    out("pic mask: ");
    out_hex(port_read(0x21), 2);
    out("\r\n");
}

// --- KEYS: BIOS keys as the backend gives them --------------------------

// Bit 7 of 0040:0071h, which the BIOS sets on Ctrl-Break.
bool ctrl_break_bit() {
    return (far_read_byte(0x0040, 0x0071) & 0x80) != 0;
}
void set_ctrl_break_bit() {
    far_write_byte(0x0040, 0x0071, static_cast<uint8_t>(far_read_byte(0x0040, 0x0071) | 0x80));
}

void check_keys() {
    // a, F1, grey cursor up, the character E0h, Backspace, Esc, Enter, ä
    const uint16_t keys[] = {0x1E61, 0x3B00, 0x48E0, 0x00E0, 0x0E08, 0x011B, 0x1C0D, 0x0084};
    for (uint16_t key : keys) {
        stuff_key(key);
    }
    out("keys:");
    for (uint16_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
        out(" ");
        out_hex(static_cast<uint32_t>(video_read_key()), 2);
    }
    out("\r\n");
    report_trap("no break after keys", !break_requested());

    // Line editing through the console: typing, Backspace, Esc, an F-key.
    stuff_text("ab\bc");
    stuff_key(0x011B);
    stuff_key(0x3C00);
    stuff_text("xy\bz\r");
    CommandText line;
    read_line(line, 255);
    out("line: [");
    out(line);
    out("]\r\n");

    // Ctrl-Break as the BIOS stores it (0000h, with bit 7 of 0040:0071h
    // set) is a break, gives 0 and clears the bit.
    set_ctrl_break_bit();
    stuff_key(0x0000);
    int key = video_read_key();
    report_trap("ctrl-break read as break", key == KEY_EXTENDED && break_requested());
    report_trap("ctrl-break bit cleared", !ctrl_break_bit());
}

// INT 1Bh and INT 23h enter the break handler as the BIOS and DOS do, INT
// 24h the critical error handler.
void check_break_vectors() {
    dos_break_flag = 0;
    set_ctrl_break_bit();
    asm volatile("int $0x1b" : : : "memory");
    bool by_bios = break_requested() && !ctrl_break_bit();
    dos_break_flag = 0;
    asm volatile("int $0x23" : : : "memory");
    bool by_dos = break_requested();
    dos_break_flag = 0;
    report_trap("int 1b is a break and clears the ctrl-break bit", by_bios);
    report_trap("int 23 is a break", by_dos);
    report_trap("no break pending", !break_requested());

    // The critical error handler answers "fail" (AL = 3).
    uint32_t answer = 0x0000;
    asm volatile("int $0x24" : "+a"(answer) : : "memory");
    report_trap("int 24 fails the call", (answer & 0xFF) == 3);
}

// --- BREAK: a typed Ctrl-C ends the program at the next output ----------

void exit_marker() {
    out("exit handler\r\n");
}

void check_break_ends_program() {
    install_exit_handler(exit_marker);
    stuff_key(0x2E03); // Ctrl-C
    write_text("text after the break");
    out("not ended\r\n");
    terminate(0);
}

// --- EXITBREAK: a break while the program ends changes nothing ----------
// A Ctrl-C typed and a break signalled (INT 23h) while the exit handler
// runs: the handler's text still goes out in full, the status stays the
// one terminate was given, and no Ctrl-C is left for DOS or the shell.

void exit_handler_under_break() {
    asm volatile("int $0x23" : : : "memory");
    write_text("exit handler text\r\n");
    out("exit handler end\r\n");
}

// With CTRLBREAK as parameter 2 the key is a Ctrl-Break (0000h and the
// BIOS's bit) instead of a Ctrl-C.
void check_break_while_ending() {
    install_exit_handler(exit_handler_under_break);
    if (parameter_is(2, "CTRLBREAK")) {
        set_ctrl_break_bit();
        stuff_key(0x0000);
    } else {
        stuff_key(0x2E03); // Ctrl-C
    }
    terminate(7);
}

// PENDING: what the keyboard buffer holds when the program starts.
void check_pending_key() {
    RealModeRegisters regs = bios_int_16(0x0100);
    out("key waiting: ");
    if (regs.zero) {
        out("none");
    } else {
        out_hex(regs.ax, 4);
    }
    out(ctrl_break_bit() ? "\r\nctrl-break bit: set\r\n" : "\r\nctrl-break bit: clear\r\n");
}

// SETBREAK n: DOS's Ctrl-C checking (BREAK) set to n for the programs that
// follow; BREAKSTATE: what it is. The probe's own start switched it off, so
// both give it back first, as the program's end would.
void set_break_checking(uint8_t on) {
    dos_services_finish();
    dos_call(0x3301, 0, 0, on);
}

void show_break_checking() {
    dos_services_finish();
    out((dos_call(0x3300).dx & 0xFF) != 0 ? "break checking: on\r\n" : "break checking: off\r\n");
}

// ENTER: an Enter typed ahead for the next program (a help page's key).
[[noreturn]] void leave_enter_key() {
    dos_services_finish();
    stuff_key(0x1C0D);
    for (;;) {
        dos_call(0x4C00);
    }
}

// CTRLC: a Ctrl-C typed ahead for the next program. terminate would take
// it out of the buffer again, so this run ends on its own.
// CTRLBREAK: the same for a Ctrl-Break, with the BIOS's bit set.
[[noreturn]] void leave_break_key(bool ctrl_break) {
    dos_services_finish();
    if (ctrl_break) {
        set_ctrl_break_bit();
        stuff_key(0x0000);
    } else {
        stuff_key(0x2E03);
    }
    for (;;) {
        dos_call(0x4C00);
    }
}

// --- VIDEO: cells, fill, scroll, cursor, start attribute ----------------

uint16_t screen_cell(uint8_t column, uint8_t row) {
    return far_read_word(0xB800, static_cast<uint16_t>((row * 80 + column) * 2));
}

void check_video() {
    video_fill(0, 0, 79, 24, 0x07);
    video_fill(10, 5, 19, 9, 0x1E);
    video_put_text(0, 0, "A", 1, 0x70);
    video_put_text(76, 24, "WXYZ", 4, 0x4F); // a run to the last cell
    video_put_text(12, 6, "1", 1, 0x1E);
    video_put_text(12, 7, "2", 1, 0x1E);
    video_scroll_up(10, 5, 19, 9, 0x2A);
    report_trap("cell 0,0", screen_cell(0, 0) == 0x7041);
    report_trap("cell 79,24", screen_cell(79, 24) == 0x4F5A);
    report_trap("run to 79,24", screen_cell(76, 24) == 0x4F57 && screen_cell(78, 24) == 0x4F59 &&
                                    screen_cell(0, 1) == 0x0720);
    report_trap("scrolled row", screen_cell(12, 5) == 0x1E31 && screen_cell(12, 6) == 0x1E32);
    report_trap("scroll blank row", screen_cell(10, 9) == 0x2A20 && screen_cell(19, 9) == 0x2A20);
    report_trap("outside scroll kept", screen_cell(9, 5) == 0x0720 && screen_cell(20, 9) == 0x0720);

    video_set_cursor(33, 17);
    RealModeRegisters cursor = bios_int_10(0x0300);
    report_trap("cursor", cursor.dx == (17 << 8 | 33));
}

uint8_t current_video_mode() {
    RealModeRegisters mode = bios_int_10(0x0F00);
    return static_cast<uint8_t>(mode.ax & 0x7F);
}

// The start in a graphics mode: the backend switches to colour text mode 3.
void check_graphics_start() {
    bios_int_10(0x0013);
    out("mode before: ");
    out_hex(current_video_mode(), 2);
    out("\r\n");
    video_start();
    out("mode after: ");
    out_hex(current_video_mode(), 2);
    out("\r\n");
    video_put_text(0, 0, "G", 1, 0x1E);
    report_trap("text cell after switch", screen_cell(0, 0) == 0x1E47);
}

// --- SCREEN n: the first n rows of the text screen ----------------------
// Each row: the attribute of its first cell, a blank, its text without
// trailing blanks. Then the cursor position.

void dump_screen(uint16_t rows) {
    for (uint8_t row = 0; row < rows; ++row) {
        char text[80];
        uint16_t length = 0;
        for (uint8_t column = 0; column < 80; ++column) {
            text[column] = static_cast<char>(screen_cell(column, row));
            if (text[column] != ' ') {
                length = static_cast<uint16_t>(column + 1);
            }
        }
        out_hex(screen_cell(0, row) >> 8, 2);
        out(" ");
        stream_write(text, length);
        out("\r\n");
    }
    RealModeRegisters cursor = bios_int_10(0x0300);
    out("cursor: ");
    out_decimal(cursor.dx & 0xFF);
    out(",");
    out_decimal(cursor.dx >> 8);
    out("\r\n");
}

// --- VECTORS: the vectors memtap.com takes over for a while --------------
// What the program before this one left: 06h and 0Dh as they are, 1Bh, 23h
// and 24h as this program found them before it put its own handlers there.

void dump_vectors() {
    const FarPointer vectors[] = {get_interrupt_vector(0x06), get_interrupt_vector(0x0D),
                                  dos_vectors_found[0], dos_vectors_found[1], dos_vectors_found[2]};
    const char* names[] = {"06 ", "0D ", "1B ", "23 ", "24 "};
    for (uint8_t i = 0; i < 5; ++i) {
        out(names[i]);
        out_far(vectors[i]);
        out("\r\n");
    }
}

// --- SETCOUNTRY n: stay resident, answering the country query with n -----
// --- CLOBBER n: the same, and every DOS call changes the upper halves of
// the 32-bit registers from then on.

[[noreturn]] void install_country(uint16_t code, bool clobber) {
    country_hook_code = code;
    country_hook_clobber = clobber ? 1 : 0;
    country_hook_previous = get_interrupt_vector(0x21);
    FarPointer hook = {near_offset(reinterpret_cast<const void*>(&country_hook_entry)),
                       program_segment()};
    set_interrupt_vector(0x21, hook);
    dos_services_finish();
    // Keep the whole 64 KB segment resident (DX in paragraphs).
    dos_call(0x3100, 0, 0, 0x1000);
    for (;;) {
    }
}

} // namespace

void program_main() {
    // Before the console takes the cursor to the top left.
    if (parameter_is(1, "SCREEN")) {
        dump_screen(parameter_number(2));
        terminate(0);
    }
    console_init();
    setup_output_routing();
    if (parameter_is(1, "PARAMS")) {
        check_params();
    } else if (parameter_is(1, "COUNTRY")) {
        out("country: ");
        out_decimal(static_cast<uint16_t>(dos_country_code()));
        out("\r\n");
    } else if (parameter_is(1, "HANDLE")) {
        terminate(stdout_handle_entry());
    } else if (parameter_is(1, "TRAPS")) {
        check_invalid_opcode_trap();
        check_nested_trap();
        check_general_protection_stub();
        check_processor_primitives();
    } else if (parameter_is(1, "KEYS")) {
        check_keys();
        check_break_vectors();
    } else if (parameter_is(1, "BREAK")) {
        check_break_ends_program();
    } else if (parameter_is(1, "EXITBREAK")) {
        check_break_while_ending();
    } else if (parameter_is(1, "PENDING")) {
        check_pending_key();
    } else if (parameter_is(1, "VIDEO")) {
        check_video();
    } else if (parameter_is(1, "GRAPHICS")) {
        check_graphics_start();
    } else if (parameter_is(1, "ENTER")) {
        leave_enter_key();
    } else if (parameter_is(1, "CTRLC")) {
        leave_break_key(false);
    } else if (parameter_is(1, "CTRLBREAK")) {
        leave_break_key(true);
    } else if (parameter_is(1, "SETBREAK")) {
        set_break_checking(static_cast<uint8_t>(parameter_number(2)));
    } else if (parameter_is(1, "BREAKSTATE")) {
        show_break_checking();
    } else if (parameter_is(1, "START")) {
        out("start attribute: ");
        out_hex(video_start_attribute(), 2);
        out("\r\n");
    } else if (parameter_is(1, "VECTORS")) {
        dump_vectors();
    } else if (parameter_is(1, "EXIT")) {
        install_exit_handler(exit_marker);
        terminate(static_cast<uint8_t>(parameter_number(2)));
    } else if (parameter_is(1, "SETCOUNTRY")) {
        install_country(parameter_number(2), false);
    } else if (parameter_is(1, "CLOBBER")) {
        install_country(parameter_number(2), true);
    } else {
        out("unknown check\r\n");
        terminate(1);
    }
    terminate(0);
}
