// Which of the display adapter's base address registers decodes its linear
// frame buffer.
#pragma once

#include "pci/pci_access.h"

// A register chosen for the frame buffer: its number (0..5) and the address
// it holds, flag bits cleared. An address of 0 means none: no register to
// take, or the one taken reads 0.
struct FrameRegister {
    uint8_t number;
    uint32_t address;
    // The card has a prefetchable 64-bit register mapped above 4 GB: its
    // frame buffer lies there, whatever register is taken below.
    bool prefetchable_above_4g;
};

// Reads base address registers 0..5 of `adapter`, then asks the video BIOS.
// Takes the memory register whose address the VBE BIOS gives for its linear
// frame buffer; else the first prefetchable memory register mapped below
// 4 GB; else register 0 when it is a memory register below 4 GB.
FrameRegister choose_frame_register(const PciLocation& adapter);

// A memory base address register's address: bits 3..0 are the space
// indicator, the type and the prefetchable bit.
const uint32_t BASE_ADDRESS_MASK = 0xFFFFFFF0ul;
const uint32_t PREFETCHABLE_BIT = 0x00000008ul;

// The configuration register of base address register `number`.
uint16_t base_address_register(uint8_t number);
