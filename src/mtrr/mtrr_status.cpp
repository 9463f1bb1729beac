// The memory-type half of the status screen: the MTRR features and settings
// in the upper right window, the map of the first megabyte from row 13 and
// the variable ranges from row 20. Every value is read from the registers at
// every drawing, each register once.
//
//          col 1                      col 28                      col 56
//   row 13  ********** Memory attributes in the range 00000..FFFFF ********
//   row 14  00000000..0007FFFF: WB     000D8000..000DFFFF: UC      ...
//   ..19    (one entry per run of equal types: three columns of six)
//   row 20  ********** Variable memory attributes *******
//           0:00000000..03FFFFFF: WB    0 MB ..    64 MB
#include "mtrr/mtrr_status.h"

#include "cpu/identify.h"
#include "mtrr/covered_ranges.h"
#include "mtrr/memory_type_rules.h"
#include "mtrr/memory_types.h"
#include "mtrr/msr_access.h"
#include "mtrr/register_map.h"
#include "platform/console.h"
#include "platform/screen_lines.h"
#include "platform/text_helpers.h"

namespace {

const uint8_t STATUS_LEFT = 40;
const uint8_t STATUS_TOP = 2;
const uint8_t STATUS_BOTTOM = 13;
const uint8_t MAP_HEADER_ROW = 13;
const uint8_t MAP_FIRST_ROW = 14;
const uint8_t MAP_ROWS = 6;
const uint8_t MAP_ENTRIES = 18; // three columns of six rows
const uint8_t VARIABLE_ROW = 20;
const uint8_t GRID_SECOND_COLUMN = 41;

// The map's columns: one entry per run of equal types, or one line per
// register where the runs do not fit.
const uint8_t MAP_COLUMNS[3] = {1, 28, 56};
const uint8_t GRID_COLUMNS[2] = {1, GRID_SECOND_COLUMN};

void write_line(const char* text) {
    write_text(text);
    write_newline();
}

// Entry p of the map: down the six rows of each column in turn.
void place_map_entry(const uint8_t* columns, uint8_t p) {
    goto_xy(columns[p / MAP_ROWS], static_cast<uint8_t>(MAP_FIRST_ROW + p % MAP_ROWS));
}

uint8_t run_count(const FixedTypes& types) {
    uint8_t runs = 1;
    for (uint8_t k = 1; k < 8; ++k) {
        if (types[k] != types[k - 1]) {
            ++runs;
        }
    }
    return runs;
}

// One entry per run of neighbouring sub-ranges with the same type byte;
// runs never join across two registers. More than 18 runs do not fit the
// three columns of the map: then every register gets one line of its eight
// sub-range types, in two columns of the same six rows, e.g.
// "000C0000  4K: WP WP WP WP UC UC UC UC". Every drawing places the map
// from its first position and picks its layout from its own entries,
// however often the screen was drawn before in the same pass. Called once:
// inlined, as a call and a frame of its own cost the 16-bit build more
// than they save.
[[gnu::always_inline]] inline void show_fixed_map() {
    FixedTypes types[FIXED_RANGE_REGISTER_COUNT];
    uint8_t entries = 0;
    for (int r = 0; r < FIXED_RANGE_REGISTER_COUNT; ++r) {
        uint64_t value = read_msr(FIXED_RANGE_REGISTERS[r].msr);
        fixed_type_bytes(static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32),
                         types[r]);
        entries = static_cast<uint8_t>(entries + run_count(types[r]));
    }
    bool grid = entries > MAP_ENTRIES;
    uint8_t fixed_map_position = 0; // the entries placed so far
    for (int r = 0; r < FIXED_RANGE_REGISTER_COUNT; ++r) {
        const FixedRangeRegister& reg = FIXED_RANGE_REGISTERS[r];
        const FixedTypes& current = types[r];
        if (grid) {
            place_map_entry(GRID_COLUMNS, fixed_map_position++);
            write_hex_digits(reg.start, 8);
            write_number(static_cast<int32_t>(reg.step >> 10), 3);
            write_text("K:");
            for (uint8_t k = 0; k < 8; ++k) {
                write_char(' ');
                write_text(memory_type_name(current[k]));
            }
            write_newline();
            continue;
        }
        uint8_t i = 0;
        while (i < 8) {
            uint8_t type = current[i];
            place_map_entry(MAP_COLUMNS, fixed_map_position++);
            uint32_t first = reg.start + i * reg.step;
            while (++i < 8 && current[i] == type) {
            }
            write_span(first, reg.start + i * reg.step - 1, 8, type); // every name has two letters
            write_newline();
        }
    }
}

// How many hexadecimal digits `value` needs, 8 at least.
uint8_t address_digits(uint64_t value) {
    uint8_t digits = 8;
    for (uint32_t high = static_cast<uint32_t>(value >> 32); high != 0; high >>= 4) {
        ++digits;
    }
    return digits;
}

} // namespace

void write_hex_digits(uint64_t value, uint8_t digits) {
    if (digits == 0) {
        digits = address_digits(value);
    }
    // Each digit from its 32-bit half: no 64-bit shift by a variable count.
    // One write for all of them.
    uint32_t low = static_cast<uint32_t>(value);
    uint32_t high = static_cast<uint32_t>(value >> 32);
    char text[16];
    uint8_t d = 0;
    do { // digits is at least 1
        uint8_t shift = static_cast<uint8_t>(digits - 1 - d);
        text[d] = hex_digit(static_cast<uint8_t>((shift < 8 ? low : high) >> (4 * (shift & 7))));
    } while (++d < digits);
    write_text(text, digits, 0);
}

void write_span(uint64_t first, uint64_t last, uint8_t digits, uint8_t type) {
    write_hex_digits(first, digits);
    write_text("..");
    write_hex_digits(last, digits);
    write_text(": ");
    write_text(memory_type_name(type));
}

namespace {

// The megabytes of `bytes` right-aligned in 5 columns, or wider where they
// need it (above 99,999 MB only with the widest addresses), then `unit`.
// The figure has at most 44 bits: it is divided by 10 in two pieces, bits
// 16 up and 0..15, which every target does without a 64-bit division
// routine.
void write_megabytes(uint64_t bytes, const char* unit) {
    uint32_t high = static_cast<uint32_t>(bytes >> 36);
    uint32_t low = static_cast<uint32_t>(bytes >> 20) & 0xFFFF;
    char digits[14];
    uint8_t first = sizeof digits;
    do {
        uint32_t part = (high % 10) << 16 | low;
        high /= 10;
        low = part / 10;
        digits[--first] = static_cast<char>('0' + part % 10);
    } while ((high | low) != 0);
    write_text(digits + first, static_cast<uint16_t>(sizeof digits - first), 5);
    write_text(unit);
}

// Every address of the range (as its line shows it) lies below 1 MB.
bool below_first_megabyte(const VariableRange& range) {
    uint64_t base = range.base & range.mask;
    return base + (range.mask & (0 - range.mask)) <= 0x100000;
}

} // namespace

void show_variable_range(uint8_t n, const VariableRange& range) {
    uint8_t type = static_cast<uint8_t>(range.type & 0x0F);
    uint64_t base = variable_range_base(range);
    uint64_t size = variable_range_size(range);
    uint64_t end = base + size; // the byte after the range, summed in 64 bits
    uint64_t last = end - 1;
    // A range at or above 4 GB: both addresses with as many hex digits as
    // the physical address width needs (9 for the Pentium Pro's 36 bits), so
    // that nothing is cut to 32 bits. Below, eight digits.
    uint8_t digits = 8;
    if (((size != 0 ? last : base) >> 32) != 0) {
        digits = static_cast<uint8_t>((read_physical_address_bits() + 3u) / 4);
        uint8_t needed = address_digits(base | last);
        digits = needed > digits ? needed : digits;
    }
    write_number(n);
    write_char(':');
    write_span(base, last, digits, type);
    if (digits > 8) {
        write_char(' '); // a base of 4096 MB and more fills the field
    }
    write_megabytes(base, " MB .. "_text);
    write_megabytes(end, " MB"_text);
}

void show_mtrr_status() {
    uint32_t low = static_cast<uint32_t>(read_msr(MTRR_CAP));
    bool write_combining = (low & MTRR_CAP_WRITE_COMBINING) != 0;
    bool fixed_ranges = (low & MTRR_CAP_FIXED) != 0;
    uint8_t variable_count = static_cast<uint8_t>(low & MTRR_CAP_VARIABLE_COUNT);

    set_window(STATUS_LEFT, STATUS_TOP, SCREEN_COLUMNS, STATUS_BOTTOM);
    write_line(" " TEXT_RUN(37, "*"_text));
    write_char(' ');
    write_text(processor_info.name);
    write_text(", Model:"_text);
    write_number(processor_info.model);
    write_text(", Step:"_text);
    write_number(processor_info.stepping);
    write_newline();
    write_line(" " TEXT_RUN(10, "*") " PPro Features " TEXT_RUN(12, "*"_text));
    // The window is 41 columns wide. The lines for write-combining not
    // supported (42 characters in English, 46 in German) give up blanks
    // before their colon, so that they keep to one row and do not push the
    // fast-string line onto the frame-buffer line of row 12.
    if (write_combining) {
        write_labelled_line(" Write-Combining" TEXT_RUN(11, " ") ": "_text,
                            GERMAN_ENGLISH("unterst\x81tzt", "supported"));
    } else {
        write_labelled_line(GERMAN_ENGLISH(" Write-Combining" TEXT_RUN(5, " ") ": ",
                                           " Write-Combining" TEXT_RUN(9, " ") ": "),
                            GERMAN_ENGLISH("nicht unterst\x81tzt", "not supported"));
    }
    write_labelled_line(GERMAN_ENGLISH(" Festliegende Bereiche" TEXT_RUN(5, " ") ": ",
                                       " Fixed Range Registers" TEXT_RUN(5, " ") ": "),
                        fixed_ranges ? "88" : "0");
    write_text(
        GERMAN_ENGLISH(" Variable Bereiche" TEXT_RUN(9, " ") ":", " Variable Range Registers  :"));
    write_number(variable_count, 2);
    write_newline();

    low = static_cast<uint32_t>(read_msr(MTRR_DEF_TYPE));
    bool first_megabyte_fixed =
        fixed_ranges && (low & DEF_TYPE_ENABLE_BITS) == DEF_TYPE_ENABLE_BITS;
    print_on_off(static_cast<uint16_t>(low >> 11), " MTRRs" TEXT_RUN(21, " ") ": "_text);
    print_on_off(static_cast<uint16_t>(low >> 10),
                 GERMAN_ENGLISH(" Festliegende Bereiche" TEXT_RUN(5, " ") ": ",
                                " Fix Range Register" TEXT_RUN(8, " ") ": "));
    write_labelled_line(GERMAN_ENGLISH(" Default-Speicherattribut  : ",
                                       " Default Memory Type" TEXT_RUN(7, " ") ": "),
                        memory_type_name(static_cast<uint8_t>(low & DEF_TYPE_TYPE)));
    // A later processor without the Pentium Pro's 1E0h refuses the read:
    // the feature is then not available, and the shorter label keeps the
    // line within the window.
    uint32_t high;
    if (read_msr_if_implemented(FAST_STRING_CONTROL, low, high)) {
        print_on_off_inverted(static_cast<uint16_t>(low >> 2),
                              " (M) Fast String Moves" TEXT_RUN(5, " ") ": "_text);
    } else {
        write_labelled_line(" (M) Fast String Moves : "_text,
                            GERMAN_ENGLISH("nicht verf\x81gbar", "not available"));
    }

    set_window(1, 1, SCREEN_COLUMNS, SCREEN_ROWS);
    goto_xy(1, MAP_HEADER_ROW);
    if (fixed_ranges) {
        write_line(GERMAN_ENGLISH(
            TEXT_RUN(10, "*") " Speicherattribute im Bereich 00000..FFFFF " TEXT_RUN(10, "*"),
            TEXT_RUN(10, "*") " Memory attributes in the range 00000..FFFFF " TEXT_RUN(8, "*")));
        show_fixed_map();
    }
    goto_xy(1, VARIABLE_ROW);
    if (variable_count > 0) {
        write_line(
            GERMAN_ENGLISH(TEXT_RUN(10, "*") " Variable Speicherattribute " TEXT_RUN(7, "*"),
                           TEXT_RUN(10, "*") " Variable memory attributes " TEXT_RUN(7, "*")));
        // Each range's base, then its mask, as the lines are drawn; a range
        // is marked where another covers it, so all are read first.
        VariableRanges ranges;
        ranges.count = variable_count;
        for (uint8_t n = 0; n < variable_count; ++n) {
            uint64_t base = read_msr(mtrr_phys_base(n));
            uint64_t mask = read_msr(mtrr_phys_mask(n));
            VariableRange& range = ranges.ranges[n];
            range.valid = (static_cast<uint32_t>(mask) & PHYS_MASK_VALID) != 0;
            range.type = static_cast<MemoryType>(base);
            range.base = base & ~static_cast<uint64_t>(PAGE_BITS);
            range.mask = mask & ~static_cast<uint64_t>(PAGE_BITS);
        }
        for (uint8_t n = 0; n < variable_count; ++n) {
            // Invalid ranges leave no line and no gap. Where the fixed
            // ranges decide, a range below 1 MB gets no mark.
            const VariableRange& range = ranges.ranges[n];
            if (range.valid) {
                show_variable_range(n, range);
                if (!first_megabyte_fixed || !below_first_megabyte(range)) {
                    mark_covered_range(ranges, n);
                }
                write_newline();
            }
        }
    }
}
