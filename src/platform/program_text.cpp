// The readers of the program's packed texts (platform/program_text.h).
#include "platform/program_text.h"

#include "platform/program_flags.h"

// Expands packed texts at run time. text_reader fixes the half for the language in force when it
// is called; the other functions then take characters from that reader.
TextReader text_reader(const char* text) {
    return packed_text_reader(text_in_language(text, german));
}

char next_text_char(TextReader& r) {
    return read_text_char(r);
}

uint16_t read_text_chars(TextReader& r, char* chars, uint16_t capacity) {
    uint16_t n = 0;
    char c;
    // Capacity is tested first, so a full buffer leaves the next character unread. No closing 0 is
    // stored.
    while (n < capacity && (c = read_text_char(r)) != 0) {
        chars[n++] = c;
    }
    return n;
}

uint16_t expand_text(const char* text, char* chars, uint16_t capacity) {
    TextReader r = text_reader(text);
    return read_text_chars(r, chars, capacity);
}
