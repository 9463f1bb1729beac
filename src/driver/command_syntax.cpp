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

// The code of the memory type named by normalised text; BAD_MEMORY_TYPE ends
// the program for any other name.
static MemoryType memory_type_code(const char* chars, uint16_t count) {
    for (uint8_t code = 0; code < MEMORY_TYPE_CODES; ++code) {
        if (chars_equal(chars, count, MEMORY_TYPE_NAMES[code])) {
            return code; // the first "??" gives 2
        }
    }
    report_error(BAD_MEMORY_TYPE);
}

MemoryType lookup_memory_type(const char* chars, uint16_t count) {
    CommandText name;
    normalize_chars(chars, count, name);
    return memory_type_code(name.chars, name.length);
}

// The value of hexadecimal digit `c`; 16 or more when it is none.
static uint8_t digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint8_t>(c - 'A' + 10);
    }
    return 0xFF;
}

// A number of at most `bits` bits (32 or 64) into `value`; false when the
// normalised text is not one. Hexadecimal digits, or with a K, M or G suffix an
// optional sign and decimal digits (or $ and hexadecimal digits), times
// 2^10, 2^20 or 2^30.
//
// The one place that decides how large a number may be. Addresses and
// sizes have 32 bits, so a number must lie in 0..FFFFFFFFh, or in
// -80000000h..-1, whose two's complement stands for it (-1K is FFFFFC00h).
// Anything beyond would count modulo 4 GB and name another region than the
// one typed (5G would be 1G). Where the platform changes memory types
// (Linux's /proc/mtrr takes 64-bit ranges), a base and a size have `bits`
// = 64, and the range is held against the physical address width there; a
// negative number stays the 32-bit pattern. The digits before a suffix are
// 32 bits at most. Shifts and small multipliers only: no 64-bit division,
// which the 16-bit build would take from a helper library.
static bool convert_value(const char* chars, uint16_t count, uint8_t bits, uint64_t& value) {
    const char* c = chars;
    const char* end = c + count;
    char last = count > 0 ? end[-1] : 0;
    uint8_t shift = last == 'K' ? 10 : last == 'M' ? 20 : last == 'G' ? 30 : 0;
    bool negative = false;
    uint8_t base = 16;
    if (shift != 0) {
        // The suffix at `end` stops both looks ahead.
        --end;
        if (*c == '+' || *c == '-') {
            negative = *c++ == '-';
        }
        if (*c == '$') {
            ++c;
        } else {
            base = 10;
        }
    }
    if (c == end) {
        return false;
    }
    uint64_t number = 0;
    for (; c < end; ++c) {
        uint8_t digit = digit_value(*c);
        // With its top four bits taken a 64-bit number has no room for a
        // digit more; a 32-bit one is checked once the digit is in.
        if (digit >= base || number >> 60 != 0) {
            return false;
        }
        number = number * base + digit;
        if (number >> 32 != 0 && (bits == 32 || shift != 0)) {
            return false;
        }
    }
    number <<= shift;
    if (negative) {
        if (number > 0x80000000u) {
            return false;
        }
        number = static_cast<uint32_t>(0u - static_cast<uint32_t>(number));
    }
    value = number;
    return negative || bits == 64 || number >> 32 == 0;
}

static uint64_t parse_value(const char* chars, uint16_t count, uint8_t bits) {
    uint64_t value;
    if (!convert_value(chars, count, bits, value)) {
        report_error(INPUT_ERROR);
    }
    return value;
}

static uint8_t address_bits() {
    return memory_types_changed_by_platform() ? 64 : 32;
}

// The command's own numbers, in its normalised text.
static uint32_t number_in(const char* chars, uint16_t count) {
    return static_cast<uint32_t>(parse_value(chars, count, 32));
}

static uint64_t address_in(const char* chars, uint16_t count) {
    return parse_value(chars, count, address_bits());
}

uint32_t parse_number(const char* chars, uint16_t count) {
    CommandText t;
    normalize_chars(chars, count, t);
    return number_in(t.chars, t.length);
}

uint64_t parse_address(const char* chars, uint16_t count) {
    CommandText t;
    normalize_chars(chars, count, t);
    return address_in(t.chars, t.length);
}

// The position of the first `c`; `count` when there is none.
static uint16_t find_char(const char* chars, uint16_t count, char c) {
    uint16_t i = 0;
    while (i < count && chars[i] != c) {
        ++i;
    }
    return i;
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
    uint16_t comma = find_char(range, length, ',');
    request.base = address_in(range, comma);
    if (comma < length) {
        request.size = address_in(range + comma + 1, static_cast<uint16_t>(length - comma - 1));
        if (request.size == 0) {
            report_error(INPUT_ERROR);
        }
    }
}

// n/base,size:aa, the base FRAME for the frame buffer.
static void parse_region(const char* chars, uint16_t length, Command& command) {
    RangeRequest& request = command.request;
    // n/ selects the variable range explicitly.
    uint16_t slash = find_char(chars, length, '/');
    if (slash < length) {
        request.index_given = true;
        request.index = static_cast<int16_t>(number_in(chars, slash) & 0xFFFF);
        chars += slash + 1;
        length = static_cast<uint16_t>(length - slash - 1);
    }

    // The base is the text before the first comma; without a comma it ends at
    // the memory type suffix, so that FRAME:aa names the frame buffer.
    uint16_t comma = find_char(chars, length, ',');
    uint16_t colon = find_char(chars, length, ':');
    uint16_t base_length = comma < length ? comma : colon;
    // The size runs from the first comma to the first colon (empty when that
    // colon stands before the comma, or there is no comma).
    const char* size = chars + comma + (comma < length ? 1 : 0);
    uint16_t size_length = colon > comma ? static_cast<uint16_t>(colon - comma - 1) : 0;
    command.frame = is_frame(chars, base_length);
    if (!command.frame) {
        request.base = address_in(chars, base_length);
        request.size = address_in(size, size_length);
    } else if (size_length == 0) {
        command.frame_size = true;
    } else if (!convert_value(size, size_length, address_bits(), request.size)) {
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

    // The letter as typed: a blank before it makes a region command.
    char letter = upper_case_letter(line.chars[0]);
    normalize_text(line);
    // The memory type is looked up before the command letter is.
    MemoryType type = WC;
    uint16_t colon = find_char(line.chars, line.length, ':');
    if (colon < line.length) {
        type = memory_type_code(line.chars + colon + 1,
                                static_cast<uint16_t>(line.length - colon - 1));
    }
    command.request = {1, false, 0, 0, type, memory_types_changed_by_platform()};
    const char* rest = line.chars + 1;
    uint16_t rest_length = line.length > 0 ? static_cast<uint16_t>(line.length - 1) : 0;
    command.switches = rest;
    command.switch_count = rest_length;
    // M, MX, M1: on; MO..., as in Moff: off.
    command.on = !(rest_length > 0 && rest[0] == 'O');
    if (find_char(COMMAND_LETTERS, sizeof COMMAND_LETTERS - 1, letter) ==
        sizeof COMMAND_LETTERS - 1) {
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
