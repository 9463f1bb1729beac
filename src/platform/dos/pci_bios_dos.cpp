// The PC BIOS PCI services of memtap.com: interrupt 1Ah with the full 32-bit
// registers, which the PCI BIOS reads and writes (ECX carries a dword value).
#include "platform/pci_bios.h"

void pci_bios_interrupt(BiosRegisters& regs) {
    uint32_t eax = regs.eax, ebx = regs.ebx, ecx = regs.ecx;
    uint32_t edx = regs.edx, esi = regs.esi, edi = regs.edi;
    asm volatile("pushl %%ebp\n\t"
                 "int $0x1a\n\t"
                 "popl %%ebp"
                 : "+a"(eax), "+b"(ebx), "+c"(ecx), "+d"(edx), "+S"(esi), "+D"(edi)
                 :
                 : "memory", "cc");
    regs.eax = eax;
    regs.ebx = ebx;
    regs.ecx = ecx;
    regs.edx = edx;
    regs.esi = esi;
    regs.edi = edi;
}
