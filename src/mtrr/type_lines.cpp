// The lines of the effective memory types. Each names the rule that decided
// the part (memory_type_rules.h): MTRRs off, a fixed-range register, the
// default type, or the variable ranges that contain it, with their types
// where several do.
#include "mtrr/type_lines.h"

#include "mtrr/memory_types.h"
#include "mtrr/mtrr_status.h"
#include "platform/console.h"
#include "platform/text_helpers.h"

namespace {

// In TypeDecider's order (one variable range), and several variable ranges.
const char* const DECIDERS[5] = {
    GERMAN_ENGLISH("MTRRs aus", "MTRRs off"),  GERMAN_ENGLISH("fest ", "fixed "),
    GERMAN_ENGLISH("variabel ", "variable "),  GERMAN_ENGLISH("Default-Typ", "default type"),
    GERMAN_ENGLISH("variable ", "variables "),
};

// The ranges of "variables 1 (WC) and 2 (UC)", with ": undefined" where the
// processor leaves their combination undefined; the types only where
// several ranges decide.
void write_variable_ranges(const MtrrRegisters& registers, const MemoryTypePart& part,
                           bool several) {
    bool first = true;
    for (uint8_t n = 0; n < VARIABLE_RANGE_SLOTS; ++n) {
        uint16_t rest = static_cast<uint16_t>(part.matched >> n); // n and the ranges after it
        if ((rest & 1) == 0) {
            continue;
        }
        if (!first) {
            write_text(rest > 1 ? ", " : GERMAN_ENGLISH(" und ", " and "));
        }
        first = false;
        write_number(n);
        if (several) {
            write_text(" (");
            write_text(memory_type_name(registers.variable.ranges[n].type));
            write_char(')');
        }
    }
    if (part.type == TYPE_UNDEFINED) {
        write_text(GERMAN_ENGLISH(": undefiniert", ": undefined"));
    }
}

// "BBBBBBBB..EEEEEEEE: TT  decided-by".
void write_type_line(const MtrrRegisters& registers, const MemoryTypePart& part) {
    write_span(part.start, part.end, 0, part.type); // eight digits, more above 4 GB
    write_text("  ");
    bool several = (part.matched & (part.matched - 1)) != 0;
    write_text(DECIDERS[several ? 4 : part.decided_by]);
    if (part.decided_by == DECIDED_BY_FIXED_RANGE) {
        write_hex_digits(part.fixed_msr, 3);
        write_char('h');
    } else if (part.decided_by == DECIDED_BY_VARIABLE_RANGES) {
        write_variable_ranges(registers, part, several);
    }
    write_newline();
}

} // namespace

bool write_type_lines(const MtrrRegisters& registers, uint64_t address, uint64_t size) {
    return for_each_type_part(registers, address, size, [&](const MemoryTypePart& part) {
        write_type_line(registers, part);
    });
}
