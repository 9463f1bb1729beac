// Text operations that several screens share.
#pragma once

#include "platform/types.h"

// Black on light gray, screen (window) cleared, title line; cursor at row 2.
void show_banner();
// The label, then the text, then the line's end.
void write_labelled_line(const char* label, const char* text);
// The label, then the text for bit 0 of `flag`, then the line's end.
void print_flag_line(uint16_t flag, const char* label, const char* text_if_clear,
                     const char* text_if_set);
void print_on_off(uint16_t flag, const char* label);
void print_on_off_inverted(uint16_t flag, const char* label);

typedef Text<2> HexByteText;
typedef Text<8> HexDwordText;
typedef Text<11> DecimalText;

// The digit of the low four bits of `value`, 0..9 and A..F.
inline char hex_digit(uint8_t value) {
    return "0123456789ABCDEF"[value & 0x0F];
}
HexByteText hex_byte(uint8_t value);
HexDwordText hex_dword(uint32_t value);
// a..z become A..Z; every other character, code page 437 letters included,
// stays as it is.
char upper_case_letter(char c);
void upper_case(const char* chars, uint16_t count, char* result);
DecimalText int_to_text(int32_t value);
