// STUB: replaced by the PCI BIOS model.
#include "platform/sim/machine.h"

void sim_reset_pci(SimMachine& m) { m.pci.clear(); }
void sim_pci_bios(SimMachine&, BiosRegisters& regs) { regs.eax = (regs.eax & 0xFFFF00FF) | 0x8600; }
