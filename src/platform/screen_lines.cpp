// Lines that several screens share.
#include "platform/screen_lines.h"

#include "platform/console.h"

// Writes the banner and the labelled lines through the console calls. The on/off printers only
// choose the two words; print_flag_line picks one and write_labelled_line puts it out.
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
    // Only bit 0 counts: a flag of 2 prints text_if_clear, 3 prints text_if_set.
    write_labelled_line(label, (flag & 1) != 0 ? text_if_set : text_if_clear);
}

void print_on_off(uint16_t flag, const char* label) {
    // The English "off " keeps its trailing blank.
    print_flag_line(flag, label, GERMAN_ENGLISH("aus", "off "), GERMAN_ENGLISH("ein", "on"));
}

void print_on_off_inverted(uint16_t flag, const char* label) {
    // The words change places: bit 0 set prints "off".
    print_flag_line(flag, label, GERMAN_ENGLISH("ein", "on"), GERMAN_ENGLISH("aus", "off"));
}
