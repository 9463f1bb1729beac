// PCI configuration access through the PC BIOS (interrupt 1Ah, AH = B1h), and
// the lookups of the host bridge and the display adapter.
#include "pci/pci_access.h"

#include "platform/console.h"
#include "platform/pci_bios.h"
#include "platform/termination.h"

HostBridge host_bridge;
DisplayAdapter display_adapter;
const char HOST_BRIDGE_MISSING[] = "Hostbridge nicht gefunden";

namespace {

const uint8_t PCI_FUNCTION_GROUP = 0xB1;
const uint8_t BIOS_PRESENT = 0x01;
const uint32_t PCI_SIGNATURE = 0x20494350ul; // "PCI " in EDX
const uint8_t FIND_CLASS_CODE = 0x03;

// BIOS function numbers of the byte access; the word and the dword one
// follow, in PciWidth's order.
const uint8_t READ_BYTE = 0x08;
const uint8_t WRITE_BYTE = 0x0B;
// What of ECX a read of each width may take: a BIOS sets only CL or CX for
// the narrow reads and leaves the rest of ECX as it pleases.
const uint32_t WIDTH_MASKS[3] = {0x000000FFul, 0x0000FFFFul, 0xFFFFFFFFul};

const uint16_t VENDOR_ID_REGISTER = 0x00;
const uint16_t DEVICE_ID_REGISTER = 0x02;
const uint16_t REVISION_REGISTER = 0x08;

const uint16_t HOST_BRIDGE_MISSING_EXIT = 3;

uint8_t return_code(const BiosRegisters& regs) {
    return static_cast<uint8_t>(regs.eax >> 8);
}

uint32_t function_registers(uint8_t function) {
    return static_cast<uint32_t>(PCI_FUNCTION_GROUP) << 8 | function;
}

// BH = bus, BL = device in bits 7..3 and function in bits 2..0.
uint32_t location_registers(const PciLocation& location) {
    return static_cast<uint32_t>(location.bus) << 8 |
           static_cast<uint32_t>((location.device & 0x1F) << 3 | (location.function & 0x07));
}

// One configuration access, ECX the value written or read.
uint8_t config_access(uint8_t function, const PciLocation& location, uint16_t reg, uint32_t& ecx) {
    BiosRegisters regs = {};
    regs.eax = function_registers(function);
    regs.ebx = location_registers(location);
    regs.ecx = ecx;
    regs.edi = reg;
    pci_bios_interrupt(regs);
    ecx = regs.ecx;
    return return_code(regs);
}

// Fills the identity of a function found at `id.location`. The return codes
// of these reads say nothing the program would act on.
void read_identity(PciFunctionId& id) {
    id.vendor_id = static_cast<uint16_t>(pci_config(PCI_WORD, id.location, VENDOR_ID_REGISTER));
    id.device_id = static_cast<uint16_t>(pci_config(PCI_WORD, id.location, DEVICE_ID_REGISTER));
    id.revision = static_cast<uint8_t>(pci_config(PCI_BYTE, id.location, REVISION_REGISTER));
}

// The one stop of the program that is not a numbered error: one German line,
// no banner, no colours.
[[noreturn]] void pci_fatal(const char* message, uint16_t exit_code) {
    write_text(message);
    write_newline();
    terminate(static_cast<uint8_t>(exit_code));
}

} // namespace

uint8_t pci_find_class_code(uint8_t base_class, uint8_t sub_class, uint8_t interface,
                            uint16_t index, PciLocation& location) {
    BiosRegisters regs = {};
    regs.eax = function_registers(FIND_CLASS_CODE);
    regs.ecx =
        static_cast<uint32_t>(base_class) << 16 | static_cast<uint32_t>(sub_class) << 8 | interface;
    regs.esi = index;
    pci_bios_interrupt(regs);
    // Taken whatever AH says; after a failure it is what the BIOS left in BX.
    location.bus = static_cast<uint8_t>(regs.ebx >> 8);
    location.device = static_cast<uint8_t>((regs.ebx & 0xFF) >> 3);
    location.function = static_cast<uint8_t>(regs.ebx & 0x07);
    return return_code(regs);
}

uint8_t pci_read_config(PciWidth width, const PciLocation& location, uint16_t reg,
                        uint32_t& value) {
    uint32_t ecx = 0;
    uint8_t code = config_access(static_cast<uint8_t>(READ_BYTE + width), location, reg, ecx);
    value = ecx & WIDTH_MASKS[width];
    return code;
}

uint32_t pci_config(PciWidth width, const PciLocation& location, uint16_t reg) {
    uint32_t value = 0;
    pci_read_config(width, location, reg, value);
    return value;
}

// One copy of the call, not one at each write (LTO would inline it).
[[gnu::noinline]] uint8_t pci_write_config(PciWidth width, const PciLocation& location,
                                           uint16_t reg, uint32_t value) {
    return config_access(static_cast<uint8_t>(WRITE_BYTE + width), location, reg, value);
}

uint8_t pci_read_config_dword(const PciLocation& location, uint16_t reg, uint32_t& value) {
    return pci_read_config(PCI_DWORD, location, reg, value);
}

uint8_t pci_write_config_dword(const PciLocation& location, uint16_t reg, uint32_t value) {
    return pci_write_config(PCI_DWORD, location, reg, value);
}

uint8_t pci_last_bus() {
    BiosRegisters regs = {};
    regs.eax = function_registers(BIOS_PRESENT);
    // Also returns the protected-mode entry in EDI, which the primitive
    // hands back with the rest.
    pci_bios_interrupt(regs);
    if (return_code(regs) != 0 || regs.edx != PCI_SIGNATURE) {
        return 0;
    }
    return static_cast<uint8_t>(regs.ecx);
}

void find_host_bridge() {
    // Class 06h/00h/00h; the first one the BIOS reports.
    if (pci_find_class_code(0x06, 0x00, 0x00, 0, host_bridge.location) != 0) {
        pci_fatal(HOST_BRIDGE_MISSING, HOST_BRIDGE_MISSING_EXIT);
    }
    read_identity(host_bridge);
}

void find_display_adapter() {
    display_adapter.vendor_id = 0;
    display_adapter.device_id = 0;
    display_adapter.revision = 0;
    // Class 03h/00h/00h: a VGA-compatible display controller, nothing else.
    if (pci_find_class_code(0x03, 0x00, 0x00, 0, display_adapter.location) != 0) {
        return;
    }
    read_identity(display_adapter);
}
