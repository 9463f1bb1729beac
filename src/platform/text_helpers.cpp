// Text conversions that several screens share.
#include "platform/text_helpers.h"

HexByteText hex_byte(uint8_t value) {
    HexByteText text;
    text.length = 2;
    text.chars[0] = hex_digit(static_cast<uint8_t>(value >> 4));
    text.chars[1] = hex_digit(value);
    return text;
}

HexDwordText hex_dword(uint32_t value) {
    HexDwordText text;
    text.length = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        HexByteText byte = hex_byte(static_cast<uint8_t>(value >> shift));
        text_append(text, byte);
    }
    return text;
}

char upper_case_letter(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void upper_case(const char* chars, uint16_t count, char* result) {
    for (uint16_t i = 0; i < count; ++i) {
        result[i] = upper_case_letter(chars[i]);
    }
}

DecimalText int_to_text(int32_t value) {
    // Digits of the magnitude from the last place back, taken as unsigned
    // so that -2^31 works too; then the sign.
    DecimalText text;
    char* end = text.chars + sizeof text.chars;
    char* first = end;
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *--first = '-';
    }
    // Moved to the front.
    text.length = 0;
    while (first != end) {
        text.chars[text.length++] = *first++;
    }
    return text;
}

// The Text templates' out-of-line halves (platform/types.h).
void append_c_string(char* chars, uint16_t& length, uint16_t capacity, const char* s) {
    while (*s != 0 && length < capacity) {
        chars[length++] = *s++;
    }
}

bool chars_equal(const char* chars, uint16_t length, const char* s) {
    for (uint16_t i = 0; i < length; ++i) {
        if (s[i] == 0 || s[i] != chars[i]) {
            return false; // `s` shorter, or another character
        }
    }
    return s[length] == 0;
}
