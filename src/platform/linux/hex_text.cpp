#include "platform/linux/hex_text.h"

std::string hex_text(uint64_t value, int digits) {
    // Called for every logged access: no formatted output here.
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4) {
        text[static_cast<size_t>(i)] = DIGITS[value & 0xF];
    }
    return text;
}

std::string far_text(FarPointer p) {
    return hex_text(p.segment, 4) + ":" + hex_text(p.offset, 4);
}
