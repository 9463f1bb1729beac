// Lines that several screens share: the banner, labelled lines and the
// on/off lines of a flag.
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
