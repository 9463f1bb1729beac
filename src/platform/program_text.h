// The program's own texts, stored packed: every byte value of 80h..FFh that
// no text of the program uses stands for a pair of bytes, each of which may
// again be a pair (platform/text_pairs.h). A text is written in the source
// as it reads, "Input Error"_text, and packed at compile time: its runs
// expanded, then the table's pairs applied in order. A text that holds a
// byte which stands for a pair does not compile, and neither does one that
// does not read back as its source. The readers (write_text, expand_text,
// next_text_char) expand the pairs; a text without pair codes reads as it
// is, so plain C strings go the same way. Text that is compared with input
// (memory type names, command words) stays plain.
#pragma once

#include "platform/text_pairs.h"
#include "platform/types.h"

// A run of one character: TEXT_RUN(9, "*") stands for "*********" (the
// mark, the count in decimal, the character), expanded when the text is
// packed; it belongs in a "..."_text literal only.
#define TEXT_RUN(count, c) "\x01" #count c
const char TEXT_RUN_MARK = '\x01';

// A text in both languages: GERMAN_ENGLISH("Eingabe", "Input") is one
// packed text, the mark, the German half, a 0 and the English half. The
// readers read the half of the language in force.
#define GERMAN_ENGLISH(german_text, english_text) "\x02" german_text "\0" english_text ""_text
const char TEXT_LANGUAGES_MARK = '\x02';

// The half of a text in both languages that `german_text` names; any other
// text as it is.
constexpr const char* text_in_language(const char* text, bool german_text) {
    if (*text != TEXT_LANGUAGES_MARK) {
        return text;
    }
    ++text;
    if (!german_text) {
        while (*text++ != 0) {
        }
    }
    return text;
}

// Where a text is read: the next byte of the stored text and the pending
// second halves of the pairs being expanded.
struct TextReader {
    const char* next;
    uint8_t depth;
    uint8_t pending[TEXT_PAIR_DEPTH];
};

// From the start of the text (of one half of it).
constexpr TextReader packed_text_reader(const char* text) {
    return TextReader{text, 0, {}};
}
// The text in the language in force.
TextReader text_reader(const char* text);

// The pair a byte stands for: its slot in TEXT_PAIRS (from 80h), or
// TEXT_PAIR_SLOTS for a byte that stands for itself.
constexpr uint8_t text_pair_slot(uint8_t c) {
    uint8_t slot = static_cast<uint8_t>(c ^ 0x80);
    return slot < TEXT_PAIR_SLOTS && TEXT_PAIRS[slot][0] != 0 ? slot : TEXT_PAIR_SLOTS;
}

// The next character as the text reads, the pairs expanded; 0 at the end
// (and not to be read further).
constexpr char read_text_char(TextReader& r) {
    uint8_t c = r.depth != 0 ? r.pending[--r.depth] : static_cast<uint8_t>(*r.next++);
    for (;;) {
        uint8_t slot = static_cast<uint8_t>(c ^ 0x80);
        if (slot >= TEXT_PAIR_SLOTS || TEXT_PAIRS[slot][0] == 0) {
            return static_cast<char>(c);
        }
        r.pending[r.depth++] = TEXT_PAIRS[slot][1];
        c = TEXT_PAIRS[slot][0];
    }
}

// The same, out of line: what the program calls.
char next_text_char(TextReader& r);
// The next characters into `chars` until the text ends or `capacity` are
// read (the reader then goes on from there); the number read.
uint16_t read_text_chars(TextReader& r, char* chars, uint16_t capacity);
// The text as it reads into `chars`, at most `capacity` characters; the
// number written.
uint16_t expand_text(const char* text, char* chars, uint16_t capacity);
template <uint16_t Capacity> inline void text_assign_expanded(Text<Capacity>& text, const char* s) {
    text.length = expand_text(s, text.chars, Capacity);
}

// The compile-time half: a source literal, its runs expanded, packed.
template <size_t N> struct TextSource {
    char chars[N];
    consteval TextSource(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i) {
            chars[i] = s[i];
        }
    }
};

// The source's characters as the text reads, one by one, from `at` to the
// 0 that ends the text or its half: `left` of a run, `c` the one read (0 at
// the end).
template <size_t N> struct SourceReader {
    const TextSource<N>& source;
    size_t at;
    size_t left = 0;
    char c = 0;

    constexpr bool next() {
        if (left == 0 && source.chars[at] == TEXT_RUN_MARK) {
            ++at;
            while (source.chars[at] >= '0' && source.chars[at] <= '9') {
                left = left * 10 + static_cast<size_t>(source.chars[at++] - '0');
            }
            c = source.chars[at++];
        }
        if (left != 0) {
            --left;
        } else {
            c = source.chars[at];
            at += c != 0;
        }
        return c != 0;
    }
};

// Where the source's halves start: the one text at 0, or the German half
// after the mark and the English half after the German half's 0.
template <size_t N> constexpr bool two_languages(const TextSource<N>& source) {
    return source.chars[0] == TEXT_LANGUAGES_MARK;
}
template <size_t N> constexpr size_t english_start(const TextSource<N>& source) {
    size_t at = 1;
    while (source.chars[at] != 0) {
        ++at;
    }
    return at + 1;
}

template <size_t N> consteval size_t expanded_length(const TextSource<N>& source, size_t at) {
    SourceReader<N> r{source, at};
    size_t n = 0;
    while (r.next()) {
        ++n;
    }
    return n;
}
// The expanded text with its closing 0 (a text in both languages: its mark
// and the 0 between the halves too).
template <size_t N> consteval size_t expanded_size(const TextSource<N>& source) {
    if (!two_languages(source)) {
        return expanded_length(source, 0) + 1;
    }
    return 1 + expanded_length(source, 1) + 1 + expanded_length(source, english_start(source)) + 1;
}

template <size_t N> struct PackedBytes {
    char bytes[N];
    size_t length; // without the closing 0
};
template <size_t N> struct PackedChars { char bytes[N]; };

// Not defined, and not constexpr: a text that calls one does not compile,
// and the compiler's message names it.
void text_holds_a_byte_that_stands_for_a_pair();
void packed_text_does_not_expand_to_its_source();

// The text (or half) of the source from `at`, packed into `bytes` from `n`;
// where it ends. Every pair of the table, in order, replaces each
// occurrence of its two halves from left to right.
template <size_t N, size_t M>
consteval size_t pack_text_part(const TextSource<M>& source, size_t at, char (&bytes)[N],
                                size_t start) {
    size_t n = start;
    for (SourceReader<M> r{source, at}; r.next();) {
        if (text_pair_slot(static_cast<uint8_t>(r.c)) != TEXT_PAIR_SLOTS) {
            text_holds_a_byte_that_stands_for_a_pair();
        }
        bytes[n++] = r.c;
    }
    for (uint8_t slot = 0; slot < TEXT_PAIR_SLOTS; ++slot) {
        if (TEXT_PAIRS[slot][0] == 0) {
            continue;
        }
        size_t kept = start;
        for (size_t i = start; i < n; ++i) {
            if (i + 1 < n && static_cast<uint8_t>(bytes[i]) == TEXT_PAIRS[slot][0] &&
                static_cast<uint8_t>(bytes[i + 1]) == TEXT_PAIRS[slot][1]) {
                bytes[kept++] = static_cast<char>(slot ^ 0x80);
                ++i;
            } else {
                bytes[kept++] = bytes[i];
            }
        }
        n = kept;
    }
    return n;
}

// Read back as the program will; pairs that nest deeper than
// TEXT_PAIR_DEPTH overrun `pending`, which does not compile either.
template <size_t M>
consteval void check_text_part(const TextSource<M>& source, size_t at, const char* packed) {
    TextReader p = packed_text_reader(packed);
    SourceReader<M> r{source, at};
    do {
        r.next();
        if (read_text_char(p) != r.c) {
            packed_text_does_not_expand_to_its_source();
        }
    } while (r.c != 0);
}

template <size_t N, size_t M> consteval PackedBytes<N> pack_text(const TextSource<M>& source) {
    PackedBytes<N> p{};
    size_t n = 0;
    if (!two_languages(source)) {
        n = pack_text_part(source, 0, p.bytes, 0);
    } else {
        p.bytes[0] = TEXT_LANGUAGES_MARK;
        n = pack_text_part(source, 1, p.bytes, 1);
        p.bytes[n++] = 0;
        n = pack_text_part(source, english_start(source), p.bytes, n);
    }
    for (size_t i = n; i < N; ++i) {
        p.bytes[i] = 0;
    }
    p.length = n;
    if (!two_languages(source)) {
        check_text_part(source, 0, p.bytes);
    } else {
        check_text_part(source, 1, text_in_language(p.bytes, true));
        check_text_part(source, english_start(source), text_in_language(p.bytes, false));
    }
    return p;
}

template <TextSource S>
inline constexpr PackedBytes<expanded_size(S)> text_packing = pack_text<expanded_size(S)>(S);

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
// the tables and the readers above.
template <TextSource S> constexpr const char* operator""_text() {
    return PackedText<S>::packed.bytes;
}
