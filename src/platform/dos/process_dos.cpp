// memtap.com's end of the DOS services: a DOS process. The command tail and
// handle 1's entry come from the PSP, DOS's Ctrl-C checking is off for the
// run, and the end is INT 21h function 4Ch.
#include "platform/dos_services.h"

#include "platform/dos/dos_internal.h"
#include "platform/video_bios.h"

namespace {

// PSP offsets.
const uint16_t PSP_HANDLE_TABLE = 0x18; // process file table, one byte per handle
const uint16_t PSP_COMMAND_TAIL = 0x80; // length byte, then the text and a CR

uint8_t saved_dos_break_checking;
bool state_taken;

} // namespace

void dos_services_start() {
    // The command tail as DOS passed it, kept at start: the PSP's second
    // half is also the default transfer area that some DOS calls write into.
    uint8_t length = far_read_byte(program_segment(), PSP_COMMAND_TAIL);
    dos_command_tail_length =
        length > DOS_COMMAND_TAIL_CAPACITY ? DOS_COMMAND_TAIL_CAPACITY : length;
    read_real_memory({PSP_COMMAND_TAIL + 1, program_segment()},
                     reinterpret_cast<uint8_t*>(dos_command_tail), dos_command_tail_length);
    dos_take_vectors();
    // DOS's own Ctrl-C checking (BREAK=ON) is off for the run, so that DOS
    // neither swallows a Ctrl-C nor echoes a ^C of its own beside the
    // console's.
    saved_dos_break_checking = static_cast<uint8_t>(dos_call(0x3300).dx);
    dos_call(0x3301, 0, 0, 0);
    state_taken = true;
}

void dos_services_finish() {
    if (!state_taken) {
        return;
    }
    state_taken = false;
    dos_call(0x3301, 0, 0, saved_dos_break_checking);
    dos_give_back_vectors();
}

void end_process(uint8_t status) {
    // A Ctrl-C or Ctrl-Break typed while the program ended is taken out of
    // the keyboard buffer: neither DOS nor the shell is to act on it.
    dos_poll_keyboard_for_break();
    // Standard input and output are closed while the break and
    // critical-error handlers are still the program's: a Ctrl-C or a failing
    // disk here must not end the process through DOS with another status.
    dos_call(0x3E00, 0); // close standard input
    dos_call(0x3E00, 1); // and standard output
    dos_services_finish();
    for (;;) {
        dos_call(static_cast<uint16_t>(0x4C00u | status));
    }
}

int16_t dos_country_code() {
    // Get current country information: DS:DX receives 42 bytes, BX the
    // code. The carry flag is not looked at; BX starts at 0, so a failed
    // call gives no country, which is English.
    uint8_t buffer[42];
    return static_cast<int16_t>(dos_call(0x3800, 0, 0, near_offset(buffer)).bx);
}

uint8_t stdout_handle_entry() {
    return far_read_byte(program_segment(), PSP_HANDLE_TABLE + 1);
}
