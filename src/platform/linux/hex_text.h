// Numbers as the trace, the access log, the state file and the messages of
// the Linux ends write them: upper-case hexadecimal digits, a fixed count.
#pragma once

#include <cstdint>
#include <string>

#include "platform/interrupts.h"

// The low `digits` hexadecimal digits of `value`, with leading zeros, at
// `at`. Inline: the state file writes every configuration byte through it.
inline void put_hex(char* at, uint64_t value, int digits) {
    static const char DIGITS[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i, value >>= 4) {
        at[i] = DIGITS[value & 0xF];
    }
}
// The same as a string.
inline std::string hex_text(uint64_t value, int digits) {
    std::string text(static_cast<size_t>(digits), '0');
    put_hex(text.data(), value, digits);
    return text;
}
// SSSS:OOOO.
std::string far_text(FarPointer p);
