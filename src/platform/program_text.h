// The program's own texts, stored packed: every byte value of 80h..FFh that
// no text of the program uses stands for a pair of bytes, each of which may again be a pair
// (platform/text_pairs.h). A text is written in the source as it reads, "Input Error"_text, and
// packed at compile time by applying the table's pairs in order; a text
// that holds a byte which stands for a pair does not compile, and neither
// does one that does not expand back to its source. The readers
// (write_text, expand_text, next_text_char) expand pairs and TEXT_RUN's
// runs; a text without pair codes reads as it is, so plain C strings go the
// same way. Text that is compared with input (memory type names, command
// words) stays plain.
#pragma once

#include "platform/text_pairs.h"
#include "platform/types.h"

// A run of one character: TEXT_RUN(9, "*") stands for "*********" (the
// mark, the count in decimal, the character).
#define TEXT_RUN(count, c) "\x01" #count c
const char TEXT_RUN_MARK = '\x01';

// Where a text is read: the next byte of the stored text, the pending
// second halves of the pairs being expanded, the rest of a run.
struct TextReader {
    const char* next;
    uint8_t depth;
    uint8_t pending[TEXT_PAIR_DEPTH];
    uint8_t run_left;
    char run_char;
};

constexpr TextReader text_reader(const char* text) {
    return TextReader{text, 0, {}, 0, 0};
}

// The pair a byte stands for: its slot in TEXT_PAIRS (from 80h), or
// TEXT_PAIR_SLOTS for a byte that stands for itself.
constexpr uint8_t text_pair_slot(uint8_t c) {
    uint8_t slot = static_cast<uint8_t>(c ^ 0x80);
    return slot < TEXT_PAIR_SLOTS && TEXT_PAIRS[slot][0] != 0 ? slot : TEXT_PAIR_SLOTS;
}

// The next byte with the pairs expanded; 0 at the text's end.
constexpr uint8_t read_text_byte(TextReader& r) {
    uint8_t c = r.depth != 0 ? r.pending[--r.depth] : static_cast<uint8_t>(*r.next++);
    for (uint8_t slot = text_pair_slot(c); slot != TEXT_PAIR_SLOTS; slot = text_pair_slot(c)) {
        r.pending[r.depth++] = TEXT_PAIRS[slot][1];
        c = TEXT_PAIRS[slot][0];
    }
    return c;
}

// The next character as the text reads: pairs and runs expanded; 0 at the
// end (and not to be read further).
constexpr char read_text_char(TextReader& r) {
    while (r.run_left == 0) {
        uint8_t c = read_text_byte(r);
        if (c != static_cast<uint8_t>(TEXT_RUN_MARK)) {
            return static_cast<char>(c);
        }
        uint8_t count = 0;
        while ((c = read_text_byte(r)) >= '0' && c <= '9') {
            count = static_cast<uint8_t>(count * 10 + (c - '0'));
        }
        r.run_char = static_cast<char>(c);
        r.run_left = count;
    }
    --r.run_left;
    return r.run_char;
}

// The same, out of line: what the program calls.
char next_text_char(TextReader& r);
// The text as it reads into `chars`, at most `capacity` characters; the
// number written.
uint16_t expand_text(const char* text, char* chars, uint16_t capacity);
template <uint16_t Capacity> inline void text_assign_expanded(Text<Capacity>& text, const char* s) {
    text.length = expand_text(s, text.chars, Capacity);
}

// The compile-time half: a source literal, packed.
template <size_t N> struct TextSource {
    char chars[N];
    consteval TextSource(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i) {
            chars[i] = s[i];
        }
    }
};

template <size_t N> struct PackedBytes {
    char bytes[N];
    size_t length; // without the closing 0
};
template <size_t N> struct PackedChars { char bytes[N]; };

// Not defined, and not constexpr: a text that calls one does not compile,
// and the compiler's message names it.
void text_holds_a_byte_that_stands_for_a_pair();
void packed_text_does_not_expand_to_its_source();

// Every pair of the table, in order, replaces each occurrence of its two
// halves from left to right.
template <size_t N> consteval PackedBytes<N> pack_text(const TextSource<N>& source) {
    PackedBytes<N> p{};
    size_t n = 0;
    while (source.chars[n] != 0) {
        uint8_t c = static_cast<uint8_t>(source.chars[n]);
        if (text_pair_slot(c) != TEXT_PAIR_SLOTS) {
            text_holds_a_byte_that_stands_for_a_pair();
        }
        p.bytes[n] = source.chars[n];
        ++n;
    }
    for (uint8_t slot = 0; slot < TEXT_PAIR_SLOTS; ++slot) {
        if (TEXT_PAIRS[slot][0] == 0) {
            continue;
        }
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            if (i + 1 < n && static_cast<uint8_t>(p.bytes[i]) == TEXT_PAIRS[slot][0] &&
                static_cast<uint8_t>(p.bytes[i + 1]) == TEXT_PAIRS[slot][1]) {
                p.bytes[kept++] = static_cast<char>(slot ^ 0x80);
                ++i;
            } else {
                p.bytes[kept++] = p.bytes[i];
            }
        }
        n = kept;
    }
    for (size_t i = n; i < N; ++i) {
        p.bytes[i] = 0;
    }
    p.length = n;
    // Read back as the program will (pairs only: runs stay as they are);
    // pairs that nest deeper than TEXT_PAIR_DEPTH overrun `pending`, which
    // does not compile either.
    TextReader r = text_reader(p.bytes);
    for (size_t i = 0; i < N; ++i) {
        if (read_text_byte(r) != static_cast<uint8_t>(source.chars[i])) {
            packed_text_does_not_expand_to_its_source();
        }
    }
    return p;
}

template <TextSource S> inline constexpr PackedBytes<sizeof S.chars> text_packing = pack_text(S);

template <TextSource S> struct PackedText {
    // alignas(1): without it, the compiler aligns the longer texts to 32
    // bytes for speed.
    alignas(1) static constexpr PackedChars<text_packing<S>.length + 1> packed = [] {
        PackedChars<text_packing<S>.length + 1> p{};
        for (size_t i = 0; i <= text_packing<S>.length; ++i) {
            p.bytes[i] = text_packing<S>.bytes[i];
        }
        return p;
    }();
};

// "text"_text: the program's text, packed; as a const char* for write_text,
// the tables and the other readers above.
template <TextSource S> constexpr const char* operator""_text() {
    return PackedText<S>::packed.bytes;
}
