// Basic fixed-width types for the portable core. The core is freestanding:
// it must build for a 16-bit real-mode target as well as for the host.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Length-counted text with a fixed capacity. An assignment that is longer
// than the capacity keeps the first characters. Characters are code page 437.
// The number of elements of a fixed table.
template <typename T, size_t N> constexpr size_t count_of(const T (&)[N]) {
    return N;
}

template <uint16_t Capacity> struct Text {
    uint16_t length;
    char chars[Capacity];
};

template <uint16_t Capacity> inline void text_clear(Text<Capacity>& text) {
    text.length = 0;
}

// What the templates below do for every capacity, once: `count` characters
// appended to a text of `capacity`.
inline void append_chars(char* chars, uint16_t& length, uint16_t capacity, const char* from,
                         uint16_t count) {
    for (uint16_t i = 0; i < count && length < capacity; ++i) {
        chars[length++] = from[i];
    }
}

template <uint16_t Capacity>
inline void text_append(Text<Capacity>& text, const char* chars, uint16_t count) {
    append_chars(text.chars, text.length, Capacity, chars, count);
}

inline uint16_t c_string_length(const char* s) {
    uint16_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

// The C string `s` appended, and compared, for every capacity once
// (platform/text_helpers.cpp): the templates below only pass the capacity.
void append_c_string(char* chars, uint16_t& length, uint16_t capacity, const char* s);
bool chars_equal(const char* chars, uint16_t length, const char* s);

template <uint16_t Capacity> inline void text_append(Text<Capacity>& text, const char* s) {
    append_c_string(text.chars, text.length, Capacity, s);
}

template <uint16_t Capacity> inline void text_assign(Text<Capacity>& text, const char* s) {
    text.length = 0;
    text_append(text, s);
}

template <uint16_t Capacity, uint16_t Other>
inline void text_append(Text<Capacity>& text, const Text<Other>& other) {
    text_append(text, other.chars, other.length);
}

template <uint16_t Capacity> inline bool text_equals(const Text<Capacity>& text, const char* s) {
    return chars_equal(text.chars, text.length, s);
}

// The command being executed: at most 255 characters.
typedef Text<255> CommandText;

// An MTRR memory type: 0 UC, 1 WC, 4 WT, 5 WP, 6 WB; 2 and 3 are no type.
typedef uint8_t MemoryType;
