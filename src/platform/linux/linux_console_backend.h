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
// KEY_EXTENDED when the screen has no such character.
int utf8_key_to_cp437(const uint8_t* bytes, int count);

// Input: set up (raw mode for a terminal) and put back.
void console_input_configure(const ConsoleSetup& setup);
void console_input_restore();
// A new key or line read begins: the before-input hook is due once more.
void console_input_arm_hook();

// Draws the screen model's changes into the terminal (Terminal output only).
void terminal_draw();
// The terminal's own colours and a visible cursor, from a signal handler:
// async-signal-safe, and nothing when the output is no terminal.
void terminal_reset_after_fatal_signal();
