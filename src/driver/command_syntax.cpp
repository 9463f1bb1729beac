// Command syntax: memory type suffixes, the blank-free upper-case form of a
// command, numbers, and the region command n/base,size:aa with its FRAME
// variants. Nothing here touches the hardware except the frame-buffer lookup;
// the region ends in one call of set_memory_range.
#include "driver/command_syntax.h"

#include "driver/program.h"
#include "mtrr/changes_by_platform.h"
#include "mtrr/memory_range_checks.h"
#include "mtrr/memory_types.h"
#include "mtrr/programming.h"
#include "mtrr/range_plan.h"
#include "pci/frame_buffer.h"
#include "platform/errors.h"
#include "platform/memory_type_changes.h"
#include "platform/parameters.h"
#include "platform/text_helpers.h"

static void normalize_chars(const char* chars, uint16_t count, CommandText& result) {
    result.length = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (chars[i] != ' ') {
            char c = upper_case_letter(chars[i]);
            text_append(result, &c, 1);
        }
    }
}

void normalize_text(CommandText& text) {
    CommandText result;
    normalize_chars(text.chars, text.length, result);
    text = result;
}

MemoryType lookup_memory_type(const char* chars, uint16_t count) {
    CommandText name;
    normalize_chars(chars, count, name);
    for (uint8_t code = 0; code < MEMORY_TYPE_CODES; ++code) {
        if (text_equals(name, MEMORY_TYPE_NAMES[code])) {
            return code; // the first "??" gives 2
        }
    }
    report_error(BAD_MEMORY_TYPE);
}

static int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// One or more hexadecimal digits, nothing else; false when empty or beyond
// the `bits` bits (32 or 64) that hold the value.
static bool convert_hex(const char* chars, uint16_t count, uint8_t bits, uint64_t& value) {
    if (count == 0) {
        return false;
    }
    value = 0;
    for (uint16_t i = 0; i < count; ++i) {
        int digit = hex_digit_value(chars[i]);
        if (digit < 0 || (value >> (bits - 4)) != 0) {
            return false;
        }
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    return true;
}

// An optional sign, then decimal digits (or $ and hexadecimal digits): the
// sign and the magnitude; false when there are no digits or the magnitude
// is beyond 32 bits.
static bool convert_decimal(const char* chars, uint16_t count, bool& negative,
                            uint32_t& magnitude) {
    uint16_t i = 0;
    if (i < count && (chars[i] == '+' || chars[i] == '-')) {
        negative = chars[i] == '-';
        ++i;
    }
    if (i < count && chars[i] == '$') {
        uint64_t value = 0;
        bool converted =
            convert_hex(chars + i + 1, static_cast<uint16_t>(count - i - 1), 32, value);
        magnitude = static_cast<uint32_t>(value);
        return converted;
    }
    if (i == count) {
        return false;
    }
    magnitude = 0;
    for (; i < count; ++i) {
        if (chars[i] < '0' || chars[i] > '9') {
            return false;
        }
        uint32_t digit = static_cast<uint32_t>(chars[i] - '0');
        // 4294967295 at most, checked without a division.
        if (magnitude > 429496729u || (magnitude == 429496729u && digit > 5)) {
            return false;
        }
        magnitude = magnitude * 10 + digit;
    }
    return true;
}

// Whether magnitude * 2^shift, with its sign, is a number memtap takes: the
// one place that decides how large a number may be. Addresses and sizes
// have 32 bits, so a number must lie in 0..FFFFFFFFh, or in
// -80000000h..-1, whose two's complement stands for it (-1K is FFFFFC00h).
// Anything beyond would count modulo 4 GB and name another region than the
// one typed (5G would be 1G). Where the platform changes memory types
// (Linux's /proc/mtrr takes 64-bit ranges), a base and a size have `bits`
// = 64, and the range is held against the physical address width there; a
// negative number stays the 32-bit pattern. Shifts only: no 64-bit
// multiplication or division, which the 16-bit build would take from a
// helper library.
static bool number_fits(uint32_t magnitude, uint8_t shift, bool negative, uint8_t bits) {
    if (negative) {
        return magnitude <= (0x80000000u >> shift);
    }
    return shift == 0 || bits - shift >= 32 || (magnitude >> (bits - shift)) == 0;
}

// A number of at most `bits` bits (32 or 64).
static uint64_t parse_value(const char* chars, uint16_t count, uint8_t bits) {
    CommandText t;
    normalize_chars(chars, count, t);
    char last = t.length > 0 ? t.chars[t.length - 1] : 0;
    // K, M and G make the number decimal, times 2^10, 2^20 or 2^30.
    uint8_t shift = last == 'K' ? 10 : last == 'M' ? 20 : last == 'G' ? 30 : 0;
    bool negative = false;
    uint32_t magnitude = 0;
    uint64_t value = 0;
    bool converted = shift == 0 ? convert_hex(t.chars, t.length, bits, value)
                                : convert_decimal(t.chars, static_cast<uint16_t>(t.length - 1),
                                                  negative, magnitude);
    if (!converted || (shift != 0 && !number_fits(magnitude, shift, negative, bits))) {
        report_error(INPUT_ERROR);
    }
    if (shift == 0) {
        return value;
    }
    value = static_cast<uint64_t>(magnitude) << shift;
    return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : value;
}

uint32_t parse_number(const char* chars, uint16_t count) {
    return static_cast<uint32_t>(parse_value(chars, count, 32));
}

uint64_t parse_address(const char* chars, uint16_t count) {
    return parse_value(chars, count, memory_types_changed_by_platform() ? 64 : 32);
}

static int find_char(const CommandText& text, char c, uint16_t from = 0) {
    for (uint16_t i = from; i < text.length; ++i) {
        if (text.chars[i] == c) {
            return i;
        }
    }
    return -1;
}

static bool is_frame(const char* chars, uint16_t count) {
    const char* frame = "FRAME";
    if (count != 5) {
        return false;
    }
    for (uint16_t i = 0; i < 5; ++i) {
        if (chars[i] != frame[i]) {
            return false;
        }
    }
    return true;
}

void run_region_command(MemoryType type) {
    // n/ selects the variable range explicitly.
    int16_t index = 1;
    bool index_given = false;
    int slash = find_char(command_line, '/');
    if (slash >= 0) {
        index_given = true;
        index = static_cast<int16_t>(
            parse_number(command_line.chars, static_cast<uint16_t>(slash)) & 0xFFFF);
        CommandText rest;
        rest.length = 0;
        text_append(rest, command_line.chars + slash + 1,
                    static_cast<uint16_t>(command_line.length - slash - 1));
        command_line = rest;
    }

    // The base is the text before the first comma; without a comma it ends at
    // the memory type suffix, so that FRAME:aa names the frame buffer.
    int comma = find_char(command_line, ',');
    int colon = find_char(command_line, ':');
    uint16_t base_length = static_cast<uint16_t>(comma >= 0   ? comma
                                                 : colon >= 0 ? colon
                                                              : command_line.length);
    const char* base_text = command_line.chars;
    bool frame = is_frame(base_text, base_length);
    bool show = param_count() == 0;

    uint64_t base;
    if (frame) {
        check_write_combining(type); // before the size probe writes the register
        locate_frame_buffer(show);
        base = frame_buffer.base;
        if (base == 0) {
            report_error(NO_FRAME_BUFFER);
        }
    } else {
        base = parse_address(base_text, base_length);
    }

    // The size runs from the first comma to the first colon (empty when that
    // colon stands before the comma).
    uint16_t size_start = 0;
    uint16_t size_length = 0;
    if (comma >= 0) {
        size_start = static_cast<uint16_t>(comma + 1);
        int end = colon >= 0 ? colon : command_line.length;
        size_length = end > comma ? static_cast<uint16_t>(end - comma - 1) : 0;
    }

    uint64_t size;
    if (size_length == 0 && frame) {
        frame_size_probe = true; // stays on until P toggles it
        locate_frame_buffer(show);
        if (frame_buffer.size == 0) {
            report_error(NO_FRAME_SIZE);
        }
        size = frame_buffer.size;
    } else {
        size = parse_address(command_line.chars + size_start, size_length);
        if (frame) {
            // A size beyond 32 bits is larger than any frame buffer.
            check_frame_size(size >> 32 != 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
        }
    }

    RangeRequest request = {index, index_given, base,
                            size,  type,        memory_types_changed_by_platform()};
    RangePlan plan;
    if (ErrorCode refusal = plan_range(request, plan)) {
        report_error(refusal);
    }
    if (plan.kind == PLAN_PLATFORM_REMOVE || plan.kind == PLAN_PLATFORM_ADD) {
        platform_range_path(request, plan);
        return;
    }
    check_memory_range(request, plan);
    write_range(request, plan);
    report_covered_range();
}
