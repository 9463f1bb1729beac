// The parameters from the command tail that the start of memtap.com (the
// PSP) or memtap.sys (its DEVICE= line) put into dos_command_tail.
#include "platform/parameters.h"

#include "platform/dos/dos_internal.h"

namespace {

bool is_parameter_char(char c) {
    return static_cast<uint8_t>(c) > 0x20;
}

// The start of the n-th parameter (from 1) and its length; length 0 when
// there is none. One pass: a parameter ends at the first byte that is not
// one of its characters, or at the tail's end.
uint16_t find_parameter(int16_t n, uint16_t& start) {
    uint16_t length = 0;
    for (uint16_t i = 0; i <= dos_command_tail_length; ++i) {
        if (i < dos_command_tail_length && is_parameter_char(dos_command_tail[i])) {
            if (length++ == 0) {
                start = i;
            }
        } else if (length != 0) {
            if (--n == 0) {
                return length;
            }
            length = 0;
        }
    }
    return 0;
}

} // namespace

uint8_t dos_command_tail_length;
char dos_command_tail[DOS_COMMAND_TAIL_CAPACITY];

int16_t param_count() {
    int16_t n = 0;
    uint16_t start;
    while (find_parameter(static_cast<int16_t>(n + 1), start) != 0) {
        ++n;
    }
    return n;
}

bool param_text(int16_t n, CommandText& text) {
    text.length = 0;
    uint16_t start = 0;
    uint16_t length = n >= 1 ? find_parameter(n, start) : 0;
    text_append(text, dos_command_tail + start, length);
    return text.length == length;
}
