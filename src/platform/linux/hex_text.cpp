/*
 * Writes a far pointer with zeros kept: 0xB800 and 0x10 give B800:0010.
 */
#include "platform/linux/hex_text.h"

std::string far_text(FarPointer p) {
    return hex_text(p.segment, 4) + ":" + hex_text(p.offset, 4);
}
