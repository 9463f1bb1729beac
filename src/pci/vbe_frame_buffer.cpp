// The VBE BIOS's answer to where the linear frame buffer lies: function 4F00h
// (controller information, asked for in its VBE 2.0 form) gives the version
// and the mode list, function 4F01h (mode information) each mode's
// attributes and, from VBE 2.0 on, PhysBasePtr.
#include "pci/vbe_frame_buffer.h"

#include "platform/video_bios.h"

namespace {

const uint16_t CONTROLLER_INFO = 0x4F00;
const uint16_t MODE_INFO = 0x4F01;
const uint16_t VBE_SUCCESS = 0x004F; // AL = 4Fh: supported, AH = 0: done

// The controller information block: 512 bytes in the VBE 2.0 form, which
// the caller asks for with "VBE2" in its first four bytes. Some BIOSes build
// the mode list inside it, so it is kept until the list has been walked.
const uint16_t CONTROLLER_INFO_SIZE = 512;
const uint16_t SIGNATURE = 0x00;
const uint16_t VERSION = 0x04;
const uint16_t MODE_LIST = 0x0E; // far pointer: offset, then segment
const uint16_t VBE_2_0 = 0x0200;

// The mode information block.
const uint16_t MODE_INFO_SIZE = 256;
const uint16_t MODE_ATTRIBUTES = 0x00;
const uint16_t LINEAR_FRAME_BUFFER = 0x0080;
const uint16_t PHYS_BASE_PTR = 0x28;

const uint16_t LIST_END = 0xFFFF;
// A list that the BIOS does not end is not followed beyond this.
const uint16_t MOST_MODES = 256;

uint8_t controller_info[CONTROLLER_INFO_SIZE];
uint8_t mode_info[MODE_INFO_SIZE];

// The blocks' fields are little-endian, as is every processor memtap runs
// on: a field is read as it lies, one load each, wherever it is aligned.
uint16_t word_at(const uint8_t* bytes, uint16_t offset) {
    uint16_t value;
    __builtin_memcpy(&value, bytes + offset, sizeof value);
    return value;
}

uint32_t dword_at(const uint8_t* bytes, uint16_t offset) {
    uint32_t value;
    __builtin_memcpy(&value, bytes + offset, sizeof value);
    return value;
}

void clear(uint8_t* bytes, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        bytes[i] = 0;
    }
}

bool starts_with(const uint8_t* bytes, const char* text) {
    for (uint16_t i = 0; text[i] != 0; ++i) {
        if (bytes[i] != static_cast<uint8_t>(text[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

uint32_t vbe_frame_buffer_address() {
    clear(controller_info, CONTROLLER_INFO_SIZE);
    for (uint16_t i = 0; i < 4; ++i) {
        controller_info[i] = static_cast<uint8_t>("VBE2"[i]);
    }
    VideoBiosRegisters regs = {CONTROLLER_INFO, 0, 0, 0};
    video_bios_interrupt(regs, controller_info, CONTROLLER_INFO_SIZE);
    if (regs.ax != VBE_SUCCESS || !starts_with(controller_info + SIGNATURE, "VESA") ||
        word_at(controller_info, VERSION) < VBE_2_0) {
        return 0; // no VBE, or one without linear frame buffers
    }
    FarPointer entry = {word_at(controller_info, MODE_LIST),
                        word_at(controller_info, MODE_LIST + 2)};
    for (uint16_t n = 0; n < MOST_MODES; ++n) {
        uint8_t number[2];
        read_real_memory(entry, number, 2);
        uint16_t mode = word_at(number, 0);
        if (mode == LIST_END) {
            break;
        }
        entry.offset = static_cast<uint16_t>(entry.offset + 2);
        // Cleared first: a BIOS that fills less leaves no stale address.
        clear(mode_info, MODE_INFO_SIZE);
        regs = {MODE_INFO, 0, mode, 0};
        video_bios_interrupt(regs, mode_info, MODE_INFO_SIZE);
        if (regs.ax == VBE_SUCCESS &&
            (word_at(mode_info, MODE_ATTRIBUTES) & LINEAR_FRAME_BUFFER) != 0) {
            return dword_at(mode_info, PHYS_BASE_PTR);
        }
    }
    return 0;
}
