// The PC BIOS PCI services: interrupt 1Ah with AH = B1h.
#pragma once

#include "platform/types.h"

struct BiosRegisters {
    uint32_t eax, ebx, ecx, edx, esi, edi;
};

// Calls interrupt 1Ah with the given registers and returns them as the BIOS
// left them.
void pci_bios_interrupt(BiosRegisters& regs);
