// STUB (being written)
#include "platform/text_helpers.h"
const char HEX_DIGITS[17] = "0123456789ABCDEF";
void show_banner() {}
void print_flag_line(uint16_t, const char*, const char*, const char*, const char*) {}
void print_on_off(uint16_t, const char*) {}
void print_on_off_inverted(uint16_t, const char*) {}
HexByteText hex_byte(uint8_t v) { HexByteText t; t.length = 2; t.chars[0] = HEX_DIGITS[v >> 4]; t.chars[1] = HEX_DIGITS[v & 15]; return t; }
HexDwordText hex_dword(uint32_t) { HexDwordText t; t.length = 0; return t; }
void upper_case(const char* c, uint16_t n, char* r) { for (uint16_t i = 0; i < n; ++i) r[i] = c[i]; }
DecimalText int_to_text(int32_t) { DecimalText t; t.length = 0; return t; }
