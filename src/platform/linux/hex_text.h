// Numbers as the trace, the access log, the state file and the messages of
// the Linux ends write them: upper-case hexadecimal digits, a fixed count.
#pragma once

#include <cstdint>
#include <string>

#include "platform/interrupts.h"

// The low `digits` hexadecimal digits of `value`, with leading zeros. Inline:
// the state file writes every configuration byte through it.
inline std::string hex_text(uint64_t value, int digits) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4) {
        text[static_cast<size_t>(i)] = DIGITS[value & 0xF];
    }
    return text;
}
// SSSS:OOOO.
std::string far_text(FarPointer p);
