// STUB: replaced by the console implementation.
#include "platform/console.h"

#include "platform/video.h"

void console_init() {}
void clear_window() {}
void set_text_colour(uint8_t) {}
void set_text_background(uint8_t) {}
void set_window(uint8_t, uint8_t, uint8_t, uint8_t) {}
void goto_xy(uint8_t, uint8_t) {}
uint8_t cursor_row() { return 1; }
uint8_t cursor_column() { return 1; }
uint8_t window_top() { return 1; }
char read_key() { return 0; }
void read_line(CommandText& line, uint16_t) { line.length = 0; }
void write_text(const char*, uint16_t, uint8_t) {}
void write_text(const char* s, uint8_t width) { write_text(s, c_string_length(s), width); }
void write_char(char c) { write_text(&c, 1, 0); }
void write_number(int32_t, uint8_t) {}
void write_newline() {}
uint8_t current_attribute() { return 7; }
