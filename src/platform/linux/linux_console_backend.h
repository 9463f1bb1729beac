// Internal to the Linux console backend: what its screen, terminal and
// input parts share.
#pragma once

#include <stdint.h>

#include "platform/linux/linux_console.h"

// The code page 437 character of a Unicode code point; -1 when it has none.
int unicode_to_cp437(uint32_t code);
// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
int utf8_sequence_length(uint8_t lead);
// One typed UTF-8 character as a key: its code page 437 character, or
// KEY_EXTENDED when the screen has no such character or the bytes are no
// character (broken, an overlong form, a surrogate, beyond 10FFFFh).
int utf8_key_to_cp437(const uint8_t* bytes, int count);

// Input: set up (raw mode for a terminal) and put back.
void console_input_configure(const ConsoleSetup& setup);
void console_input_restore();
// The keys of platform/console_backend.h's video_read_key and
// video_read_line_key.
int input_read_key();
int input_read_line_key();
// The keys come from a terminal in raw mode, echoed as they are typed (not
// lines from a pipe, a file, memory or a terminal in canonical mode).
bool input_keys_typed();
// A new key or line read begins: the before-input hook is due once more.
void console_input_arm_hook();

// Draws the screen model's changes into the terminal: the whole screen once
// input is waited for (Terminal output), or the echo of the line being typed
// (Redirected output, keys from a terminal).
void terminal_draw();
// Draws everything anew: the terminal was resized, or the program resumed
// after a suspend.
void terminal_redraw();
// A line is being read: its echo follows on the terminal (Redirected output).
void terminal_line_input_begins();
// The terminal's own colours, a visible cursor and its normal screen, from a
// signal handler (a fatal signal, or the process stops): async-signal-safe,
// and nothing when the whole screen is not shown.
void terminal_reset_from_signal();
// After the stopped process continued: back to the alternate screen
// (async-signal-safe).
void terminal_return_after_resume();

// The echo of a typed line on the keyboard's terminal (terminal_echo.cpp).
void echo_open(int input_fd);
void echo_close();
void echo_line_begin(const ScreenModel& screen);
void echo_draw(const ScreenModel& screen);
void echo_redraw(const ScreenModel& screen);
// Rows top..bottom of the model scrolled up by one.
void echo_scrolled(int top, int bottom);
// The line ended (Enter, or the next read or the run's end came).
void echo_line_end();
