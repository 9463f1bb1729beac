// The console backend under the portable console: cells, cursor, keys and
// the stream of a redirected standard output. Each platform implements these
// few operations: the DOS one on video memory at B800h and the BIOS, the
// Linux one on a screen model drawn into a terminal.
#pragma once

#include "platform/types.h"

// Columns and rows are 0-based screen coordinates.
// `count` characters in `attribute` from the cell at `column` on, all on
// `row` (column + count <= 80): each character is a cell, none is a control.
void video_put_text(uint8_t column, uint8_t row, const char* chars, uint8_t count,
                    uint8_t attribute);
// Scroll the rectangle up by one row; the new bottom row is blank in `attribute`.
void video_scroll_up(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t attribute);
// Fill the rectangle with blanks in `attribute`.
void video_fill(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t attribute);
void video_set_cursor(uint8_t column, uint8_t row);
void video_bell();
// The attribute at the cursor when the program starts.
uint8_t video_start_attribute();
// Where the cursor is when the program starts: row << 8 | column.
uint16_t video_start_cursor();
// Make everything written so far visible (before a key is read).
void video_flush();

// Key codes besides the characters themselves.
const int KEY_ENTER = 0x0D;
const int KEY_BACKSPACE = 0x08;
const int KEY_ESCAPE = 0x1B;
const int KEY_EXTENDED = 0; // a key without a character

// One key for `read_key`.
int video_read_key();
// One key while a line is being edited by `read_line`.
int video_read_line_key();
// The keys of `read_line` are typed at a keyboard, whose user sees the echo
// stop at the line's limit; not lines from a pipe or a file, whose cut
// nobody sees.
bool video_keys_typed();

// Redirected standard output: the plain text stream. Returns false when the
// write failed.
bool stream_write(const char* chars, uint16_t count);
