// memtap.sys's end of the DOS services: the program run from a device
// driver's INIT request while DOS processes CONFIG.SYS. The parameters are
// the words after the driver's file name on its DEVICE= line; there is no
// PSP, no redirection and no process to end: the end returns from INIT
// (driver_entry.S). DOS offers few services at this time, so the driver
// asks it for nothing but vectors (and, in its entry, the version).
#include "platform/dos_services.h"
#include "platform/parameters.h"

#include "platform/dos/dos_internal.h"
#include "platform/video_bios.h"

extern "C" {
// The INIT request, as DOS gave it to the strategy routine.
extern FarPointer dos_driver_request;
[[noreturn]] void dos_driver_return(uint32_t status);
}

namespace {

const uint16_t REQUEST_COMMAND_LINE = 0x12;

bool ends_line(uint8_t c) {
    return c == 0x0D || c == 0x0A || c == 0;
}

bool separates(uint8_t c) {
    return c <= 0x20;
}

// What a line that does not fit becomes: a lone comma, a region without
// its base, which the command syntax refuses with error 1 (input error).
// The run ends there, before its first command: nothing of the line runs.
const char REFUSED_TAIL = ',';

} // namespace

void dos_services_start() {
    // The line's far pointer, offset then segment, as a FarPointer lies.
    FarPointer line;
    read_real_memory({static_cast<uint16_t>(dos_driver_request.offset + REQUEST_COMMAND_LINE),
                      dos_driver_request.segment},
                     reinterpret_cast<uint8_t*>(&line), sizeof line);
    uint16_t segment = line.segment;
    uint16_t offset = line.offset;
    // The line starts with the driver's file name; what follows it is the
    // command tail, read to the line's end however long it is. Of a run of
    // separators only the first is kept, which splits the parameters the
    // same way, so blanks that pad a line take no room. A line whose
    // parameters do not fit, or whose end is not found in the segment, is
    // refused as a whole.
    bool in_tail = false;
    bool fits = false;
    uint8_t previous = ' ';
    dos_command_tail_length = 0;
    for (uint16_t i = 0; i != 0xFFFF; ++i) {
        uint8_t c = far_read_byte(segment, static_cast<uint16_t>(offset + i));
        if (ends_line(c)) {
            fits = true;
            break;
        }
        bool blank = separates(c);
        if (blank && separates(previous)) {
            continue;
        }
        previous = c;
        // The name ends at its first blank, which is not kept either.
        if (!in_tail) {
            in_tail = blank;
            continue;
        }
        if (dos_command_tail_length < DOS_COMMAND_TAIL_CAPACITY) {
            dos_command_tail[dos_command_tail_length++] = static_cast<char>(c);
        } else if (!blank) {
            break;
        }
    }
    if (!fits) {
        dos_command_tail[0] = REFUSED_TAIL;
        dos_command_tail_length = 1;
    }
    // Without parameters the status screen, once: there is no prompt while
    // DOS boots.
    if (param_count() == 0) {
        dos_command_tail[0] = 'Z';
        dos_command_tail_length = 1;
    }
    // DOS's Ctrl-C checking is not touched: the call is not one DOS offers
    // during CONFIG.SYS.
    dos_take_vectors();
}

void dos_services_finish() {
    dos_give_back_vectors();
}

// A driver has no handles of its own to close; INIT returns to DOS.
void end_process(uint8_t status) {
    // A Ctrl-C or Ctrl-Break typed while the driver ended is taken out of
    // the keyboard buffer: DOS is not to act on it.
    dos_poll_keyboard_for_break();
    dos_services_finish();
    dos_driver_return(status);
}

// Asking DOS for the country is not safe on every DOS while it processes
// CONFIG.SYS: English, and L switches as always.
int16_t dos_country_code() {
    return 0;
}

// There is no redirection at boot: the console.
uint8_t stdout_handle_entry() {
    return 1;
}
