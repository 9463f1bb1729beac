// Text operations that several screens share.
#include "platform/text_helpers.h"

#include "platform/console.h"

static const char* const BANNER_TITLE = "Pentium Pro Chipset / Memory Type Range Register\r\n"_text;

void show_banner() {
    set_text_background(7);
    set_text_colour(0);
    clear_window();
    write_text(BANNER_TITLE);
}

void write_labelled_line(const char* label, const char* text) {
    write_text(label);
    write_text(text);
    write_newline();
}

void print_flag_line(uint16_t flag, const char* label, const char* text_if_clear,
                     const char* text_if_set) {
    write_labelled_line(label, (flag & 1) != 0 ? text_if_set : text_if_clear);
}

void print_on_off(uint16_t flag, const char* label) {
    // The English "off " keeps its trailing blank.
    print_flag_line(flag, label, GERMAN_ENGLISH("aus", "off "), GERMAN_ENGLISH("ein", "on"));
}

void print_on_off_inverted(uint16_t flag, const char* label) {
    print_flag_line(flag, label, GERMAN_ENGLISH("ein", "on"), GERMAN_ENGLISH("aus", "off"));
}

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
