// Command syntax: a command line into one Command record, with the memory
// type suffixes, the blank-free upper-case form of a command and the numbers
// it is made of. Nothing here touches the hardware: what needs the frame
// buffer is left to the dispatch.
#include "driver/command_syntax.h"

#include "mtrr/memory_types.h"
#include "platform/errors.h"
#include "platform/memory_type_changes.h"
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
        // A digit more would not fit: the top four bits are taken.
        if (digit < 0 || (bits == 64 ? value >> 60 : value >> 28) != 0) {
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

// A number of at most `bits` bits (32 or 64) into `value`; false when the
// text is not one.
static bool convert_value(const char* chars, uint16_t count, uint8_t bits, uint64_t& value) {
    CommandText t;
    normalize_chars(chars, count, t);
    char last = t.length > 0 ? t.chars[t.length - 1] : 0;
    // K, M and G make the number decimal, times 2^10, 2^20 or 2^30.
    uint8_t shift = last == 'K' ? 10 : last == 'M' ? 20 : last == 'G' ? 30 : 0;
    bool negative = false;
    uint32_t magnitude = 0;
    value = 0;
    bool converted = shift == 0 ? convert_hex(t.chars, t.length, bits, value)
                                : convert_decimal(t.chars, static_cast<uint16_t>(t.length - 1),
                                                  negative, magnitude);
    if (!converted || (shift != 0 && !number_fits(magnitude, shift, negative, bits))) {
        return false;
    }
    if (shift != 0) {
        value = static_cast<uint64_t>(magnitude) << shift;
        if (negative) {
            value = static_cast<uint32_t>(0u - static_cast<uint32_t>(value));
        }
    }
    return true;
}

static uint64_t parse_value(const char* chars, uint16_t count, uint8_t bits) {
    uint64_t value;
    if (!convert_value(chars, count, bits, value)) {
        report_error(INPUT_ERROR);
    }
    return value;
}

uint32_t parse_number(const char* chars, uint16_t count) {
    return static_cast<uint32_t>(parse_value(chars, count, 32));
}

static uint8_t address_bits() {
    return memory_types_changed_by_platform() ? 64 : 32;
}

uint64_t parse_address(const char* chars, uint16_t count) {
    return parse_value(chars, count, address_bits());
}

static int find_char(const char* chars, uint16_t count, char c) {
    for (uint16_t i = 0; i < count; ++i) {
        if (chars[i] == c) {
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

// T's ADDR[,SIZE]: error 1 for an address or a size that does not convert,
// and for size 0, which holds no address.
static void parse_type_range(const char* range, uint16_t length, RangeRequest& request) {
    uint16_t comma = 0;
    while (comma < length && range[comma] != ',') {
        ++comma;
    }
    request.base = parse_address(range, comma);
    if (comma < length) {
        request.size = parse_address(range + comma + 1, static_cast<uint16_t>(length - comma - 1));
        if (request.size == 0) {
            report_error(INPUT_ERROR);
        }
    }
}

// n/base,size:aa, the base FRAME for the frame buffer.
static void parse_region(const char* chars, uint16_t length, Command& command) {
    RangeRequest& request = command.request;
    // n/ selects the variable range explicitly.
    int slash = find_char(chars, length, '/');
    if (slash >= 0) {
        request.index_given = true;
        request.index =
            static_cast<int16_t>(parse_number(chars, static_cast<uint16_t>(slash)) & 0xFFFF);
        chars += slash + 1;
        length = static_cast<uint16_t>(length - slash - 1);
    }

    // The base is the text before the first comma; without a comma it ends at
    // the memory type suffix, so that FRAME:aa names the frame buffer.
    int comma = find_char(chars, length, ',');
    int colon = find_char(chars, length, ':');
    uint16_t base_length = static_cast<uint16_t>(comma >= 0 ? comma : colon >= 0 ? colon : length);
    command.frame = is_frame(chars, base_length);
    if (!command.frame) {
        request.base = parse_address(chars, base_length);
    }

    // The size runs from the first comma to the first colon (empty when that
    // colon stands before the comma).
    uint16_t size_start = 0;
    uint16_t size_length = 0;
    if (comma >= 0) {
        size_start = static_cast<uint16_t>(comma + 1);
        int end = colon >= 0 ? colon : length;
        size_length = end > comma ? static_cast<uint16_t>(end - comma - 1) : 0;
    }
    if (!command.frame) {
        request.size = parse_address(chars + size_start, size_length);
    } else if (size_length == 0) {
        command.frame_size = true;
    } else if (!convert_value(chars + size_start, size_length, address_bits(), request.size)) {
        command.size_error = INPUT_ERROR;
    }
}

// The letters of the commands that are not a region.
static const char COMMAND_LETTERS[] = "QVPLZISRTMW";

// H, ? and /? as typed, before the memory type is looked up.
static bool is_help(const CommandText& line) {
    return (line.length == 1 && line.chars[0] == '?') ||
           (line.length == 2 && line.chars[0] == '/' && line.chars[1] == '?') ||
           upper_case_letter(line.chars[0]) == 'H';
}

void parse_command(CommandText& line, Command& command) {
    command.frame = false;
    command.frame_size = false;
    command.size_error = NO_ERROR;
    if (line.length == 0) {
        command.kind = COMMAND_END;
        return;
    }
    if (is_help(line)) {
        command.kind = COMMAND_HELP;
        return;
    }

    // The memory type is looked up before the command letter is.
    MemoryType type = WC;
    int colon = find_char(line.chars, line.length, ':');
    if (colon >= 0) {
        type = lookup_memory_type(line.chars + colon + 1,
                                  static_cast<uint16_t>(line.length - colon - 1));
    }
    command.request = {1, false, 0, 0, type, memory_types_changed_by_platform()};
    // The letter as typed: a blank before it makes a region command.
    char letter = upper_case_letter(line.chars[0]);
    normalize_text(line);
    const char* rest = line.chars + 1;
    uint16_t rest_length = line.length > 0 ? static_cast<uint16_t>(line.length - 1) : 0;
    command.switches = rest;
    command.switch_count = rest_length;
    // M, MX, M1: on; MO..., as in Moff: off.
    command.on = !(rest_length > 0 && rest[0] == 'O');
    if (find_char(COMMAND_LETTERS, sizeof COMMAND_LETTERS - 1, letter) < 0) {
        command.kind = COMMAND_REGION;
        parse_region(line.chars, line.length, command);
        return;
    }
    command.kind = static_cast<CommandKind>(letter);
    if (letter == COMMAND_MEMORY_TYPES) {
        parse_type_range(rest, rest_length, command.request);
    }
    if (letter == COMMAND_WRITE_SPEED && rest_length != 0) {
        report_error(INPUT_ERROR); // W takes nothing after it
    }
}
