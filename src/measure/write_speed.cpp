// W: the same timing loop on every platform, over the clock and the memory
// blocks of platform/write_timing.h. A time-stamp counter is calibrated
// against channel 2 of the PIT first.
#include "measure/write_speed.h"

#include "mtrr/memory_type_rules.h"
#include "mtrr/memory_types.h"
#include "mtrr/mtrr_status.h"
#include "pci/frame_buffer.h"
#include "pci/frame_buffer_register.h"
#include "pci/pci_access.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/parameters.h"
#include "platform/processor.h"
#include "platform/program_flags.h"
#include "platform/screen_lines.h"
#include "platform/video_bios.h"
#include "platform/write_timing.h"

namespace {

const uint16_t BLOCK_SIZE = 4096;
const uint8_t RUNS = 5; // the best of them counts
// The frame buffer's block lies past the first 256 KB, beyond what a text
// or a VGA mode shows.
const uint32_t FRAME_BLOCK_OFFSET = 0x40000;
const uint32_t CHECK_PATTERN = 0x5AA5C33Cul;
const uint32_t FILL_PATTERN = 0x07200720ul; // blanks, were they shown
const uint16_t CHECK_CHUNK = 64;

// The PIT counts 1193182 Hz (14.31818 MHz / 12). Channel 2's gate is bit 0
// of port 61h, its output bit 5; bit 1 drives the speaker.
const uint32_t PIT_HZ = 1193182ul;
const uint16_t PIT_COUNT = 2386; // 2 ms
const uint8_t PIT_MODE_0_CHANNEL_2 = 0xB0;

// The block W writes is saved here while it holds the pattern.
uint8_t saved[BLOCK_SIZE];

struct Measurement {
    WriteClock clock;
    MtrrRegisters registers;
};
Measurement measurement;

// The clock's ticks while channel 2 of the PIT counts PIT_COUNT down in
// mode 0, with interrupts off; false when the output never rises (no PIT
// there).
bool ticks_in_pit_interval(uint32_t& ticks) {
    bool interrupts = disable_interrupts();
    uint8_t gate = port_read(0x61);
    port_write(0x61, static_cast<uint8_t>((gate & ~0x02) | 0x01));
    // Mode 0 on channel 2, then the count's low and high byte.
    static const uint8_t PIT_SETUP[3][2] = {{0x43, PIT_MODE_0_CHANNEL_2},
                                            {0x42, static_cast<uint8_t>(PIT_COUNT & 0xFF)},
                                            {0x42, static_cast<uint8_t>(PIT_COUNT >> 8)}};
    for (const auto& write : PIT_SETUP) {
        port_write(write[0], write[1]);
    }
    uint32_t start = write_clock_read();
    // An ISA read of port 61h takes about 1 us, so the limit is about a
    // second; an emulator may answer in a few nanoseconds, so the 2 ms can
    // take far more than 65536 polls there. An output already high at the
    // first poll (the 2 ms gone before it) is a count like any other.
    const uint32_t POLL_LIMIT = 0x100000ul;
    uint32_t polls = 0;
    while ((port_read(0x61) & 0x20) == 0 && ++polls != POLL_LIMIT) {
    }
    ticks = write_clock_read() - start;
    port_write(0x61, gate);
    restore_interrupts(interrupts);
    return polls != POLL_LIMIT;
}

// Ticks of the clock per second in kHz, or 0 without a PIT. What masking
// interrupts leaves running (a system management interrupt; under an
// emulator, the host's scheduler) can only lengthen an interval, never
// shorten it: of CALIBRATIONS intervals the fewest ticks count.
const uint8_t CALIBRATIONS = 3;
uint32_t calibrate_clock() {
    uint32_t fewest = 0xFFFFFFFFul;
    for (uint8_t i = 0; i < CALIBRATIONS; ++i) {
        uint32_t ticks;
        if (!ticks_in_pit_interval(ticks)) {
            return 0;
        }
        if (ticks < fewest) {
            fewest = ticks;
        }
    }
    return rounded_quotient(static_cast<uint64_t>(fewest) * PIT_HZ,
                            static_cast<uint32_t>(PIT_COUNT) * 1000);
}

const char* const LABELS[2] = {GERMAN_ENGLISH("Textspeicher  ", "Text memory   "),
                               GERMAN_ENGLISH("Framebuffer   ", "Frame buffer  ")};

// A block's line starts with its label and address: one copy for both
// lines (LTO would inline it into each).
[[gnu::noinline]] void write_block_start(bool frame, uint32_t address) {
    write_text(LABELS[frame]);
    write_hex_digits(address, 8);
}

// Puts the saved block back, once more where the write faults. After a
// fault (`faulted`: one before it) the run ends with error 23.
void put_back(const MemoryBlock& block, bool faulted = false) {
    if (!memory_block_write(block, 0, saved, BLOCK_SIZE)) {
        faulted = true;
        memory_block_write(block, 0, saved, BLOCK_SIZE);
    }
    if (faulted) {
        report_error(MEASURE_FAULT);
    }
}

[[noreturn]] void restore_after_fault(const MemoryBlock& block) {
    put_back(block, true);
    report_error(MEASURE_FAULT); // not reached
}

// Whether the block keeps what is written to it: the check pattern written
// and read back. The block holds the saved bytes again afterwards.
bool reads_back(const MemoryBlock& block) {
    if (!memory_block_read(block, 0, saved, BLOCK_SIZE)) {
        report_error(MEASURE_FAULT); // nothing written yet
    }
    if (!memory_block_fill(block, CHECK_PATTERN, WRITE_MOVES)) {
        restore_after_fault(block);
    }
    bool same = true;
    // Read back as the dwords the fill wrote.
    uint32_t chunk[CHECK_CHUNK / 4];
    for (uint16_t offset = 0; offset < BLOCK_SIZE && same; offset += CHECK_CHUNK) {
        if (!memory_block_read(block, offset, reinterpret_cast<uint8_t*>(chunk), CHECK_CHUNK)) {
            restore_after_fault(block);
        }
        for (uint32_t dword : chunk) {
            same = same && dword == CHECK_PATTERN;
        }
    }
    put_back(block);
    return same;
}

// The fewest ticks of RUNS fills, each with interrupts off, the block saved
// before and put back after each.
uint32_t best_ticks(const MemoryBlock& block, WriteMethod method) {
    uint32_t best = 0xFFFFFFFFul;
    for (uint8_t run = 0; run < RUNS; ++run) {
        if (!memory_block_read(block, 0, saved, BLOCK_SIZE)) {
            report_error(MEASURE_FAULT);
        }
        bool interrupts = disable_interrupts();
        uint32_t start = write_clock_read();
        bool done = memory_block_fill(block, FILL_PATTERN, method);
        uint32_t ticks = write_clock_read() - start;
        restore_interrupts(interrupts);
        if (!done) {
            restore_after_fault(block);
        }
        put_back(block);
        best = ticks < best ? ticks : best;
    }
    return best;
}

// A figure with one decimal, the German one with a comma, and its unit.
void write_tenths(uint32_t tenths, const char* unit) {
    char tenth = static_cast<char>('0' + tenths % 10);
    write_number(static_cast<int32_t>(tenths / 10), 6);
    write_char(".,"[german]);
    write_char(tenth);
    write_text(unit);
}

// MB/s (of 1,048,576 bytes).
void write_speed(uint32_t ticks) {
    // Tenths of MB/s: 4096 bytes * 10 * rate_khz * 1000 / (ticks * 2^20);
    // a block that took 2^28 ticks or more is slower than 0.1 MB/s anyway.
    uint32_t tenths =
        ticks >= 0x10000000ul
            ? 0
            : rounded_quotient(static_cast<uint64_t>(measurement.clock.rate_khz) * 625,
                               (ticks == 0 ? 1 : ticks) * 16);
    write_tenths(tenths, " MB/s"_text);
    if (measurement.clock.modelled) {
        write_text(GERMAN_ENGLISH(" (Modell)", " (model)"));
    }
}

// The two lines of one block: its address, the memory type the MTRRs give
// it (and the platform's mapping's where it has its own), the speed of
// each way of writing.
void measure_block(bool frame, uint32_t address) {
    MemoryBlock block;
    block.address = address;
    block.size = BLOCK_SIZE;
    block.mapping = 0;
    const char* refused = memory_block_open(block);
    if (refused != 0) {
        write_block_start(frame, address);
        write_labelled_line(": ", refused);
        return;
    }
    MemoryTypePart part;
    memory_type_part(measurement.registers, address, part);
    const char* type = memory_type_name(part.type);
    for (uint8_t method = WRITE_STRING; method <= WRITE_MOVES; ++method) {
        write_block_start(frame, address);
        write_char(' ');
        write_text(type);
        // UC- is UC where the MTRRs say UC.
        if (block.mapping != 0 && (block.mapping[0] != type[0] || block.mapping[1] != type[1])) {
            write_text(GERMAN_ENGLISH(", Abbildung ", ", mapped "));
            write_text(block.mapping);
        }
        write_text(method == WRITE_STRING ? "  REP STOSD "_text : "  MOV       "_text);
        if (reads_back(block)) {
            write_speed(best_ticks(block, static_cast<WriteMethod>(method)));
        } else {
            write_text(GERMAN_ENGLISH(" liest nicht zur\x81"
                                      "ck: \x81"
                                      "bersprungen",
                                      " does not read back: skipped"));
        }
        write_newline();
    }
    memory_block_close(block);
}

// The text page W writes: one other than the active one, from what the BIOS
// noted of the mode (0040:0049h the mode, 044Ch the page's length, 044Eh
// the active page's offset). Mode 7 is monochrome at B0000h.
uint32_t text_block_address() {
    uint8_t mode;
    read_real_memory({0x0049, 0x0040}, &mode, 1);
    // Two little-endian words, as the processor reads them.
    uint16_t page[2];
    read_real_memory({0x004C, 0x0040}, reinterpret_cast<uint8_t*>(page), 4);
    uint16_t length = page[0];
    uint16_t active = page[1];
    const uint16_t WINDOW = 0x8000;
    if (length == 0 || length > WINDOW || active > static_cast<uint16_t>(WINDOW - length)) {
        length = BLOCK_SIZE; // nothing sensible noted: page 0 is shown
        active = 0;
    }
    uint32_t address = (mode == 7 ? 0xB0000ul : 0xB8000ul) + active;
    // The page after the active one; after the last page, the one below it.
    return static_cast<uint16_t>(active + length) > WINDOW - BLOCK_SIZE ? address - BLOCK_SIZE
                                                                        : address + length;
}

// The frame buffer: the base of variable range 1 where it lies in the
// register that decodes it (as far as its size is known, else at its
// start), else that register's own base.
void measure_frame_buffer() {
    if (display_adapter.vendor_id == 0) {
        write_labelled_line(LABELS[1], GERMAN_ENGLISH("kein Grafikadapter", "no display adapter"));
        return;
    }
    FrameRegister chosen = choose_frame_register(display_adapter.location);
    // W writes the register FRAME takes: a prefetchable one, or register 0
    // of a card that marks none (an early card's frame buffer). Where the
    // prefetchable one is a 64-bit register above 4 GB, the one below holds
    // the card's control registers: never written.
    bool above_4g = chosen.prefetchable_above_4g;
    if (chosen.address == 0 || above_4g) {
        write_labelled_line(LABELS[1], above_4g
                                           ? (GERMAN_ENGLISH("\x81"
                                                             "ber 4 GB",
                                                             "above 4 GB"))
                                           : GERMAN_ENGLISH("Basisadresse 0", "base address 0"));
        return;
    }
    uint32_t start = chosen.address;
    uint32_t size = frame_buffer.base == start ? frame_buffer.size : 0;
    const VariableRange& range = measurement.registers.variable.ranges[1];
    uint32_t base = static_cast<uint32_t>(range.base);
    if (measurement.registers.variable.count > 1 && range.valid &&
        static_cast<uint32_t>(range.base >> 32) == 0 && base > start && base - start < size &&
        size - (base - start) >= FRAME_BLOCK_OFFSET + BLOCK_SIZE) {
        start = base;
    }
    measure_block(true, start + FRAME_BLOCK_OFFSET);
}

} // namespace

uint32_t rounded_quotient(uint64_t n, uint32_t d) {
    n += d >> 1;
    if (d == 0 || (n >> 32) >= d) {
        return 0xFFFFFFFFul; // the quotient has more than 32 bits
    }
    // Long division, a bit at a time: the remainder stays below d.
    uint32_t remainder = static_cast<uint32_t>(n >> 32);
    uint32_t low = static_cast<uint32_t>(n);
    uint32_t quotient = 0;
    for (uint8_t i = 0; i < 32; ++i) {
        bool carry = (remainder >> 31) != 0;
        remainder = remainder << 1 | low >> 31;
        low <<= 1;
        quotient <<= 1;
        if (carry || remainder >= d) {
            remainder -= d;
            quotient |= 1;
        }
    }
    return quotient;
}

void measure_write_speed() {
    const char* no_clock = write_clock_start(measurement.clock);
    if (no_clock == 0 && measurement.clock.rate_khz == 0) {
        measurement.clock.rate_khz = calibrate_clock();
        if (measurement.clock.rate_khz == 0) {
            no_clock = GERMAN_ENGLISH("PIT-Kanal 2 z\x84hlt nicht", "PIT channel 2 does not count");
        } else if (!measurement.clock.modelled) {
            // The rate found, the processor's own clock: the figures stand
            // on it. (A model's is one of its constants.)
            write_text(GERMAN_ENGLISH("Takt          ", "Clock         "));
            write_tenths(measurement.clock.rate_khz / 100, " MHz"_text);
            write_newline();
        }
    }
    if (no_clock != 0) {
        write_labelled_line("W: "_text, no_clock);
    } else {
        read_mtrr_registers(measurement.registers);
        measure_block(false, text_block_address());
        measure_frame_buffer();
    }
    if (param_count() == 0) {
        read_key();
    }
}
