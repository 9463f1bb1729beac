// The frame buffer's base address register. Register 0 is not always the
// frame buffer: many cards decode their control registers through it, or a
// small control aperture, or I/O ports, and put the frame buffer in register
// 1 or later. Write-combining on a register window would reorder and merge
// register writes. The frame buffer is the region the card marks
// prefetchable (reads have no side effects), so that marking decides; where
// the video BIOS names the frame buffer's address, its word comes first.
#include "pci/frame_buffer_register.h"

#include "pci/vbe_frame_buffer.h"

namespace {

const uint8_t REGISTER_COUNT = 6;
const uint16_t FIRST_REGISTER = 0x10;

// Bit 0 set: an I/O register. A memory register: bits 2..1 the type (10b:
// 64 bits wide, the high half in the next register), bit 3 prefetchable.
const uint32_t IO_SPACE_BIT = 0x00000001ul;
const uint32_t TYPE_BITS = 0x00000006ul;
const uint32_t TYPE_64_BIT = 0x00000004ul;

// What each of the six registers decodes, in place of what it reads: its
// address and prefetchable bit, 0 where it is not usable. I/O registers and
// the high halves of 64-bit ones are not usable, nor is a 64-bit register
// mapped above 4 GB or one in the last slot, which has no high half. Gives
// whether a prefetchable one is mapped above 4 GB.
bool decode_registers(uint32_t (&registers)[REGISTER_COUNT]) {
    bool prefetchable_above_4g = false;
    for (uint8_t n = 0; n < REGISTER_COUNT; ++n) {
        uint32_t value = registers[n];
        registers[n] = 0;
        if ((value & IO_SPACE_BIT) != 0) {
            continue;
        }
        uint8_t slot = n;
        bool below_4g = true;
        if ((value & TYPE_BITS) == TYPE_64_BIT) {
            below_4g = n + 1 < REGISTER_COUNT && registers[n + 1] == 0;
            if (++n < REGISTER_COUNT) {
                registers[n] = 0; // the high half
            }
        }
        if (below_4g) {
            registers[slot] = value & (BASE_ADDRESS_MASK | PREFETCHABLE_BIT);
        } else if ((value & PREFETCHABLE_BIT) != 0) {
            prefetchable_above_4g = true;
        }
    }
    return prefetchable_above_4g;
}

} // namespace

uint16_t base_address_register(uint8_t number) {
    return static_cast<uint16_t>(FIRST_REGISTER + 4 * number);
}

FrameRegister choose_frame_register(const PciLocation& adapter) {
    uint32_t decoded[REGISTER_COUNT];
    for (uint8_t n = 0; n < REGISTER_COUNT; ++n) {
        decoded[n] = pci_config(PCI_DWORD, adapter, base_address_register(n));
    }
    bool above = decode_registers(decoded);

    // The VBE BIOS knows its card: the register it names is the frame
    // buffer. An address that is none of this adapter's registers (another
    // card's, or one the BIOS noted before the register was moved) counts
    // for nothing.
    uint32_t named = vbe_frame_buffer_address();
    if (named != 0) {
        for (uint8_t n = 0; n < REGISTER_COUNT; ++n) {
            if ((decoded[n] & BASE_ADDRESS_MASK) == named) {
                return {n, named, above};
            }
        }
    }

    // The first prefetchable one that is mapped (an address of 0 is a
    // register the BIOS left unassigned).
    for (uint8_t n = 0; n < REGISTER_COUNT; ++n) {
        if ((decoded[n] & PREFETCHABLE_BIT) != 0 && (decoded[n] & BASE_ADDRESS_MASK) != 0) {
            return {n, decoded[n] & BASE_ADDRESS_MASK, above};
        }
    }
    // An early card marks nothing prefetchable: its register 0 is the frame
    // buffer.
    return {0, decoded[0] & BASE_ADDRESS_MASK, above};
}
