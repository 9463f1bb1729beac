// Text console: the 80 by 25 text screen, its output window, colours and
// cursor, keyboard input and formatted text output. The logic (window,
// wrapping, scrolling, control characters, line editing, routing of text to a
// redirected standard output) is portable and lives in console.cpp; it draws
// through the small video backend of video.h that each platform provides.
#pragma once

#include "platform/program_text.h"
#include "platform/types.h"

const uint8_t SCREEN_COLUMNS = 80;
const uint8_t SCREEN_ROWS = 25;

// Set up the console: an 80 by 25 text screen, the window is the whole
// screen, the cursor and the colours are those found at the start
// (blinking off).
void console_init();
// Set once the run has written or cleared anything on the screen.
extern bool screen_drawn;

void clear_window();
void set_text_colour(uint8_t colour);     // 0..15
void set_text_background(uint8_t colour); // 0..7
// 1-based, inclusive; a rectangle that does not fit the screen is ignored.
void set_window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
// 1-based, relative to the window; a position outside the window is ignored.
void goto_xy(uint8_t column, uint8_t row);
uint8_t cursor_row();    // relative to the window's top, from 1
uint8_t cursor_column(); // relative to the window's left, from 1
uint8_t window_top();    // the window's top row on the screen, from 1

// One key, no echo; 0 for a key without a character.
char read_key();
// One line with echo and editing; keeps at most `capacity` characters and
// never more than the 126 that DOS line input holds. False when a longer
// line, or one with a character that is not printable ASCII, came from a
// pipe or a file: no echo showed what was left out, so it must not run.
// Typed keys beyond the limit, or without a character, add nothing, as the
// echo shows.
bool read_line(CommandText& line, uint16_t capacity);

// A C string is one of the program's texts (platform/program_text.h): it is
// written as it reads, and a width (at most a row) pads it as it reads. The
// counted forms write their characters as they are.
void write_text(const char* chars, uint16_t count, uint8_t width);
void write_text(const char* s);
void write_text(const char* s, uint8_t width);
template <uint16_t Capacity> inline void write_text(const Text<Capacity>& text, uint8_t width = 0) {
    write_text(text.chars, text.length, width);
}
void write_char(char c);
void write_number(int32_t value);
void write_number(int32_t value, uint8_t width);
void write_newline();

// The colour attribute in force (background << 4 | foreground).
uint8_t current_attribute();
