// The covered-range texts. In each, # is the covered range's number, @ its
// own type, & the type its addresses get and % the covering range's number.
#include "mtrr/covered_ranges.h"

#include "mtrr/memory_types.h"
#include "platform/console.h"

namespace {

// Where the range covers it in part, and as a whole.
const char* const NOTICES[2] = {
    GERMAN_ENGLISH("Bereich # ist @, aber teils &: Bereich % deckt ihn teils ab",
                   "range # is @ but partly &: range % covers part of it"),
    GERMAN_ENGLISH("Bereich # ist @, bleibt aber &: Bereich % deckt ihn ab",
                   "range # is @ but stays &: range % covers it"),
};
const char* const MARK = GERMAN_ENGLISH("  bleibt &: Bereich %", "  stays &: range %");
const uint8_t MARK_WIDTH = 22; // the German mark with a two-digit range

void write_cover_text(const char* text, uint8_t range, MemoryType type, uint8_t result,
                      uint8_t covering) {
    TextReader r = text_reader(text);
    for (char c = next_text_char(r); c != 0; c = next_text_char(r)) {
        if (c == '#' || c == '%') {
            write_number(c == '#' ? range : covering);
        } else if (c == '@' || c == '&') {
            write_text(memory_type_name(c == '@' ? type : result));
        } else {
            write_char(c);
        }
    }
}

} // namespace

void show_covered_range_notice(const CoveredRangeNotice& notice) {
    write_cover_text(NOTICES[notice.whole], notice.range, notice.type, notice.result_type,
                     notice.covering);
    write_newline();
}

void mark_covered_range(const VariableRanges& ranges, uint8_t n) {
    const VariableRange& range = ranges.ranges[n];
    uint8_t types = memory_type_bit(range.type);
    uint8_t covering = 0xFF;
    if (!is_memory_type(range.type)) {
        return; // shown as ?? already
    }
    for (uint8_t m = 0; m < ranges.count; ++m) {
        const VariableRange& other = ranges.ranges[m];
        // Range n itself changes nothing: its own type is no other.
        if (!other.valid || !variable_range_covers(other, range)) {
            continue;
        }
        uint8_t with_other = memory_type_bit(other.type);
        if (covering == 0xFF &&
            combined_memory_type(memory_type_bit(range.type) | with_other) != range.type) {
            covering = m;
        }
        types = static_cast<uint8_t>(types | with_other);
    }
    if (covering == 0xFF || cursor_column() > SCREEN_COLUMNS - MARK_WIDTH) {
        return;
    }
    write_cover_text(MARK, n, range.type, combined_memory_type(types), covering);
}
