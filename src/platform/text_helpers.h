// Text conversions that several screens share: hexadecimal and decimal
// digits, upper case. They write nothing; screen_lines.h writes lines.
#pragma once

#include "platform/types.h"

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
