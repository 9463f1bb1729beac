// The PCI BIOS of the simulated board (interrupt 1Ah, AH = B1h) and the
// configuration spaces behind it.
//
// What the BIOS leaves in ECX after a read: it fetches the aligned dword that
// holds the register through configuration mechanism 1 and rotates it right
// until the register sits in CL (byte) or CX (word), then returns the whole
// rotated dword. The bits above the width therefore hold the neighbouring
// registers, as on many real BIOSes; a caller must cut ECX itself. After a
// failed call ECX, and BX for a failed search, are left as the caller loaded
// them.
#include <algorithm>

#include <cstring>

#include "platform/linux/hardware_ends.h"
#include "platform/pci_bios.h"
#include "platform/sim/machine.h"

namespace {

const uint8_t SUCCESSFUL = 0x00;
const uint8_t FUNC_NOT_SUPPORTED = 0x81;
const uint8_t DEVICE_NOT_FOUND = 0x86;
const uint8_t BAD_REGISTER_NUMBER = 0x87;

struct PciDeviceSpec {
    uint8_t bus, device, function;
    uint16_t vendor_id, device_id;
    uint8_t revision;
    uint32_t class_code; // base class << 16 | sub-class << 8 | interface
    uint8_t header_type;
};

void put8(SimPciFunction& f, int reg, uint8_t value, uint8_t writable) {
    f.config[reg] = value;
    f.writable[reg] = writable;
}

void put16(SimPciFunction& f, int reg, uint16_t value, uint16_t writable) {
    put8(f, reg, static_cast<uint8_t>(value), static_cast<uint8_t>(writable));
    put8(f, reg + 1, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(writable >> 8));
}

void put32(SimPciFunction& f, int reg, uint32_t value, uint32_t writable) {
    put16(f, reg, static_cast<uint16_t>(value), static_cast<uint16_t>(writable));
    put16(f, reg + 2, static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(writable >> 16));
}

// A function with its header: identity, class, command register (I/O,
// memory and bus master decoding writable), header type.
SimPciFunction make_function(const PciDeviceSpec& model) {
    SimPciFunction f;
    f.bus = model.bus;
    f.device = model.device;
    f.function = model.function;
    std::memset(f.config, 0, sizeof f.config);
    std::memset(f.writable, 0, sizeof f.writable);
    put16(f, 0x00, model.vendor_id, 0);
    put16(f, 0x02, model.device_id, 0);
    put16(f, 0x04, 0x0007, 0x0147);
    put16(f, 0x06, 0x0280, 0); // medium DEVSEL timing
    put8(f, 0x08, model.revision, 0);
    put8(f, 0x09, static_cast<uint8_t>(model.class_code), 0);
    put8(f, 0x0A, static_cast<uint8_t>(model.class_code >> 8), 0);
    put8(f, 0x0B, static_cast<uint8_t>(model.class_code >> 16), 0);
    put8(f, 0x0D, 0x20, 0xF8); // latency timer
    put8(f, 0x0E, model.header_type, 0);
    return f;
}

// A memory base address register of a region of `size` bytes (a power of
// two) at `base`: the address bits below the size are hard-wired to zero,
// bits 3..0 are read-only (memory space, 32-bit, prefetchable in bit 3).
void memory_bar(SimPciFunction& f, int reg, uint32_t base, uint32_t size, bool prefetchable) {
    uint32_t writable = ~(size - 1) & 0xFFFFFFF0u;
    put32(f, reg, (base & writable) | (prefetchable ? 0x8u : 0x0u), writable);
}

// A 64-bit memory base address register (type 10b in bits 2..1) at `reg`
// and `reg` + 4, mapped below 4 GB: the high half holds 0 and is writable.
void memory_bar_64(SimPciFunction& f, int reg, uint32_t base, uint32_t size, bool prefetchable) {
    uint32_t writable = ~(size - 1) & 0xFFFFFFF0u;
    put32(f, reg, (base & writable) | 0x4u | (prefetchable ? 0x8u : 0x0u), writable);
    put32(f, reg + 4, 0, 0xFFFFFFFFu);
}

// An I/O base address register of `ports` ports (a power of two) at `port`.
void io_bar(SimPciFunction& f, int reg, uint32_t port, uint32_t ports) {
    uint32_t writable = ~(ports - 1) & 0xFFFFFFFCu;
    put32(f, reg, (port & writable) | 0x1u, writable);
}

// ---- Host bridges ----

// 82441FX PMC. Register 53h as the BIOS leaves it: burst write combining,
// PCI-to-DRAM pipelining and CPU-to-PCI write posting on (bits 1..3), and
// the reserved bit 7, which reads 1. Bits 4 and 7 cannot be written.
SimPciFunction natoma_bridge(uint16_t vendor_id) {
    SimPciFunction f = make_function({0, 0x00, 0, vendor_id, 0x1237, 2, 0x060000, 0x00});
    put8(f, 0x53, 0x8E, 0x6F);
    return f;
}

// 82450 PB (the PCI bridge of the Orion) at device 19h. Register 53h: only
// bit 1 (CPU-to-PCI write posting) is implemented; bit 6 reads 1. Register
// 54h: bits 0, 1 and 3..6 implemented, bit 7 reads 1, bit 2 reads 0.
SimPciFunction orion_bridge() {
    SimPciFunction f = make_function({0, 0x19, 0, 0x8086, 0x84C4, 4, 0x060000, 0x00});
    put8(f, 0x4A, 0x00, 0xFF); // bus number
    put8(f, 0x4B, 0x00, 0xFF); // subordinate bus number
    put8(f, 0x53, 0x42, 0x02);
    put8(f, 0x54, 0x8B, 0x7B);
    return f;
}

// 82450 MC, the Orion's memory controller, five device numbers below the PB.
// Register 4Ch: read-around-write in bit 7 (off), DRAM timing in bits 6..0,
// all writable.
SimPciFunction orion_memory_controller() {
    SimPciFunction f = make_function({0, 0x14, 0, 0x8086, 0x84C5, 4, 0x050000, 0x00});
    put8(f, 0x4C, 0x25, 0xFF);
    return f;
}

// 82437FX TSC (Triton), a host bridge the program does not know.
SimPciFunction triton_bridge() {
    SimPciFunction f = make_function({0, 0x00, 0, 0x8086, 0x122D, 2, 0x060000, 0x00});
    put8(f, 0x53, 0x14, 0xFF);
    return f;
}

// Host bridges whose errata rule out write-combining: the 450NX's memory and
// I/O controller, and the ServerWorks LE before revision 6.
SimPciFunction intel_450nx_bridge() {
    return make_function({0, 0x10, 0, 0x8086, 0x84CA, 4, 0x060000, 0x00});
}

SimPciFunction serverworks_le_bridge() {
    return make_function({0, 0x00, 0, 0x1166, 0x0009, 5, 0x060000, 0x00});
}

// 82371SB PIIX3, its ISA bridge (class 06h/01h/00h: a bridge, but not a host
// bridge) and IDE function.
void add_piix3(SimPciFunctions& pci) {
    pci.push_back(make_function({0, 0x07, 0, 0x8086, 0x7000, 0, 0x060100, 0x80}));
    pci.push_back(make_function({0, 0x07, 1, 0x8086, 0x7010, 0, 0x010180, 0x00}));
}

// ---- Display adapters ----

const uint16_t DISPLAY_VENDOR = 0x102B; // Matrox
const uint16_t DISPLAY_DEVICE = 0x051A; // MGA-1064SG

SimPciFunction display_adapter(uint8_t bus, uint8_t device, uint8_t function, uint32_t class_code,
                               uint16_t vendor_id = DISPLAY_VENDOR,
                               uint16_t device_id = DISPLAY_DEVICE) {
    SimPciFunction f =
        make_function({bus, device, function, vendor_id, device_id, 2, class_code, 0x00});
    put8(f, 0x3C, 0x0B, 0xFF); // interrupt line
    put8(f, 0x3D, 0x01, 0x00); // INTA#
    return f;
}

// The adapter of each display profile, or false when there is none.
bool build_display(SimDisplay kind, SimPciFunctions& pci) {
    SimPciFunction f = display_adapter(0, 0x0D, 0, 0x030000);
    switch (kind) {
    case SimDisplay::None:
        return false;
    case SimDisplay::Standard:
        memory_bar(f, 0x10, 0xE0000000u, 0x00400000u, true);
        break;
    case SimDisplay::BehindBridge: {
        // DEC 21052 PCI-to-PCI bridge at 00:0E.0, secondary bus 1; behind it
        // a two-function card: a video capture function 0 and the VGA
        // function 1 at 01:04.1.
        SimPciFunction bridge = make_function({0, 0x0E, 0, 0x1011, 0x0021, 2, 0x060400, 0x01});
        put8(bridge, 0x18, 0x00, 0xFF);      // primary bus
        put8(bridge, 0x19, 0x01, 0xFF);      // secondary bus
        put8(bridge, 0x1A, 0x01, 0xFF);      // subordinate bus
        put16(bridge, 0x20, 0xE000, 0xFFF0); // memory window E0000000h..
        put16(bridge, 0x22, 0xE030, 0xFFF0); // ..E03FFFFFh
        pci.push_back(bridge);
        pci.push_back(make_function({1, 0x04, 0, DISPLAY_VENDOR, 0x0520, 1, 0x040000, 0x80}));
        f = display_adapter(1, 0x04, 1, 0x030000);
        memory_bar(f, 0x10, 0xE0000000u, 0x00400000u, true);
        break;
    }
    case SimDisplay::OtherClass:
        // A display controller that is not VGA-compatible (sub-class 80h).
        f = display_adapter(0, 0x0D, 0, 0x038000);
        memory_bar(f, 0x10, 0xE0000000u, 0x00400000u, true);
        break;
    case SimDisplay::At_F8000000_128M:
        memory_bar(f, 0x10, 0xF8000000u, 0x08000000u, false);
        break;
    case SimDisplay::At_80000000_1G:
        memory_bar(f, 0x10, 0x80000000u, 0x40000000u, true);
        break;
    case SimDisplay::Small:
        memory_bar(f, 0x10, 0xE0000000u, 0x00080000u, false);
        break;
    case SimDisplay::BarZero:
        // A 16 MB register the BIOS left unassigned: it reads 0 but takes
        // any address a program writes.
        memory_bar(f, 0x10, 0x00000000u, 0x01000000u, false);
        break;
    case SimDisplay::IoBar:
        // 256 ports at D000h in register 0, the frame buffer in register 1.
        put32(f, 0x10, 0x0000D001u, 0xFFFFFF00u);
        memory_bar(f, 0x14, 0xE0000000u, 0x00400000u, true);
        break;
    case SimDisplay::ControlThenFrame:
        // NVIDIA Riva TNT: its control registers in register 0, the frame
        // buffer in register 1.
        f = display_adapter(0, 0x0D, 0, 0x030000, 0x10DE, 0x0020);
        memory_bar(f, 0x10, 0xE2000000u, 0x01000000u, false);
        memory_bar(f, 0x14, 0xE0000000u, 0x02000000u, true);
        break;
    case SimDisplay::ApertureThenFrame:
        // Matrox Millennium (MGA-2064W): a 16 KB control aperture in
        // register 0, the frame buffer in register 1.
        f = display_adapter(0, 0x0D, 0, 0x030000, 0x102B, 0x0519);
        memory_bar(f, 0x10, 0xE1000000u, 0x00004000u, false);
        memory_bar(f, 0x14, 0xE0000000u, 0x00800000u, true);
        break;
    case SimDisplay::IoThenFrameAndFifo:
        // VMware SVGA II: 16 I/O ports in register 0, the frame buffer in
        // register 1, the command FIFO (prefetchable as well) in register 2.
        f = display_adapter(0, 0x0D, 0, 0x030000, 0x15AD, 0x0405);
        io_bar(f, 0x10, 0x0000D000u, 0x10u);
        memory_bar(f, 0x14, 0xE0000000u, 0x01000000u, true);
        memory_bar(f, 0x18, 0xE1000000u, 0x00800000u, true);
        break;
    case SimDisplay::OneRegister:
        // S3 Trio64: one 64 MB window in register 0, not marked
        // prefetchable, nothing else.
        f = display_adapter(0, 0x0D, 0, 0x030000, 0x5333, 0x8811);
        memory_bar(f, 0x10, 0xE0000000u, 0x04000000u, false);
        break;
    case SimDisplay::AddOn3D: {
        // 3dfx Voodoo Graphics: a multimedia device (class 04h/00h/00h), not
        // a display controller, whose 16 MB of registers and frame buffer
        // lie in one prefetchable register.
        SimPciFunction voodoo = make_function({0, 0x0F, 0, 0x121A, 0x0001, 2, 0x040000, 0x00});
        memory_bar(voodoo, 0x10, 0xE1000000u, 0x01000000u, true);
        pci.push_back(voodoo);
        memory_bar(f, 0x10, 0xE0000000u, 0x00400000u, true);
        break;
    }
    case SimDisplay::Wide64:
        // I/O ports in register 0, a 64-bit prefetchable frame buffer in
        // registers 1 and 2, 64 KB of control registers in register 3.
        io_bar(f, 0x10, 0x0000D000u, 0x100u);
        memory_bar_64(f, 0x14, 0xE0000000u, 0x02000000u, true);
        memory_bar(f, 0x1C, 0xE2000000u, 0x00010000u, false);
        break;
    }
    pci.push_back(f);
    return true;
}

} // namespace

uint8_t sim_display_frame_register(SimDisplay display) {
    switch (display) {
    case SimDisplay::IoBar:
    case SimDisplay::ControlThenFrame:
    case SimDisplay::ApertureThenFrame:
    case SimDisplay::IoThenFrameAndFifo:
    case SimDisplay::Wide64:
        return 1;
    default:
        return 0;
    }
}

namespace {

// ---- The BIOS functions ----

std::string location_text(uint8_t bus, uint8_t devfn) {
    return hex_text(bus, 2) + ":" + hex_text(devfn >> 3, 2) + "." + hex_text(devfn & 7, 1);
}

SimPciFunction* function_at(SimMachine& m, uint8_t bus, uint8_t devfn) {
    for (SimPciFunction& f : m.pci) {
        if (f.bus == bus && f.device == (devfn >> 3) && f.function == (devfn & 7)) {
            return &f;
        }
    }
    return nullptr;
}

void set_ah(BiosRegisters& regs, uint8_t code) {
    regs.eax = (regs.eax & 0xFFFF00FFu) | static_cast<uint32_t>(code) << 8;
}

void find_class_code(SimMachine& m, BiosRegisters& regs) {
    uint32_t class_code = regs.ecx & 0x00FFFFFFu;
    uint16_t index = static_cast<uint16_t>(regs.esi);
    // The line is built only where it goes somewhere: every status screen
    // makes these calls, and the memtap command keeps no log.
    bool logging = sim_logging(m);
    std::string line;
    if (logging) {
        line = "pci find class " + hex_text(class_code, 6) + " index " + std::to_string(index) +
               " -> ah=";
    }
    uint16_t seen = 0;
    for (const SimPciFunction& f : m.pci) {
        uint32_t c = static_cast<uint32_t>(f.config[0x0B]) << 16 |
                     static_cast<uint32_t>(f.config[0x0A]) << 8 | f.config[0x09];
        if (c != class_code || seen++ != index) {
            continue;
        }
        regs.ebx = (regs.ebx & 0xFFFF0000u) | static_cast<uint32_t>(f.bus) << 8 |
                   static_cast<uint32_t>(f.device << 3 | f.function);
        set_ah(regs, SUCCESSFUL);
        if (logging) {
            sim_log(m, line + "00 bus=" + hex_text(f.bus, 2) + " device=" + hex_text(f.device, 2) +
                           " function=" + hex_text(f.function, 1));
        }
        return;
    }
    set_ah(regs, DEVICE_NOT_FOUND);
    if (logging) {
        sim_log(m, line + hex_text(DEVICE_NOT_FOUND, 2));
    }
}

// Function 01h, PCI BIOS present: version 2.10, configuration mechanism 1,
// the last bus the BIOS found (the highest bus of any function), and in EDI
// the physical address of the protected-mode entry.
void bios_present(SimMachine& m, BiosRegisters& regs) {
    uint8_t last_bus = 0;
    for (const SimPciFunction& f : m.pci) {
        last_bus = std::max(last_bus, f.bus);
    }
    regs.eax = 0x00000001u;
    regs.ebx = (regs.ebx & 0xFFFF0000u) | 0x0210u;
    regs.ecx = (regs.ecx & 0xFFFFFF00u) | last_bus;
    regs.edx = 0x20494350u; // "PCI "
    regs.edi = 0x000FD8B0u;
    sim_log(m, "pci bios present -> ah=00 last bus=" + hex_text(last_bus, 2));
}

const char* const WIDTH_NAMES[3] = {"byte", "word", "dword"};

// Functions 08h..0Dh: read and write a configuration byte, word or dword.
void config_access(SimMachine& m, BiosRegisters& regs, int width, bool write) {
    uint8_t bus = static_cast<uint8_t>(regs.ebx >> 8);
    uint8_t devfn = static_cast<uint8_t>(regs.ebx);
    uint16_t reg = static_cast<uint16_t>(regs.edi);
    int bytes = 1 << width;
    uint32_t width_mask = width == 2 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    bool logging = sim_logging(m);
    std::string line;
    if (logging) {
        line = std::string("pci ") + (write ? "write " : "read ") + WIDTH_NAMES[width] + " " +
               location_text(bus, devfn) + " reg " + hex_text(reg, 2);
        if (write) {
            line += " := " + hex_text(regs.ecx & width_mask, 8);
        }
    }
    if (reg > 0xFF || reg % bytes != 0) {
        set_ah(regs, BAD_REGISTER_NUMBER);
        if (logging) {
            sim_log(m, line + " -> ah=" + hex_text(BAD_REGISTER_NUMBER, 2));
        }
        return;
    }
    SimPciFunction* f = function_at(m, bus, devfn);
    set_ah(regs, SUCCESSFUL);
    if (write) {
        // Nobody answers at an empty location: the write goes nowhere.
        if (f != nullptr) {
            for (int i = 0; i < bytes; ++i) {
                uint8_t value = static_cast<uint8_t>(regs.ecx >> (8 * i));
                uint8_t& cell = f->config[reg + i];
                cell = static_cast<uint8_t>((cell & ~f->writable[reg + i]) |
                                            (value & f->writable[reg + i]));
            }
        }
        if (logging) {
            sim_log(m, line + " -> ah=00");
        }
        return;
    }
    // An empty location reads all ones (master abort).
    int aligned = reg & ~3;
    uint32_t dword = 0xFFFFFFFFu;
    if (f != nullptr) {
        dword = sim_config_dword(*f, aligned);
    }
    int shift = 8 * (reg & 3);
    uint32_t rotated = shift == 0 ? dword : dword >> shift | dword << (32 - shift);
    regs.ecx = rotated;
    if (logging) {
        sim_log(m, line + " -> ah=00 value=" + hex_text(rotated & width_mask, 8));
    }
}

} // namespace

void sim_reset_pci(SimMachine& machine) {
    machine.pci.clear();
    const SimProfile& profile = sim_profile(machine);
    switch (profile.host_bridge) {
    case SimHostBridge::Natoma:
        machine.pci.push_back(natoma_bridge(0x8086));
        break;
    case SimHostBridge::Orion:
        machine.pci.push_back(orion_memory_controller());
        machine.pci.push_back(orion_bridge());
        break;
    case SimHostBridge::OrionAlone:
        machine.pci.push_back(orion_bridge());
        break;
    case SimHostBridge::None:
        break;
    case SimHostBridge::OtherIntel:
        machine.pci.push_back(triton_bridge());
        break;
    case SimHostBridge::ForeignNatoma:
        machine.pci.push_back(natoma_bridge(0x10B9));
        break;
    case SimHostBridge::Intel450NX:
        machine.pci.push_back(intel_450nx_bridge());
        break;
    case SimHostBridge::ServerWorksLE:
        machine.pci.push_back(serverworks_le_bridge());
        break;
    }
    add_piix3(machine.pci);
    build_display(profile.display, machine.pci);
    // The BIOS finds functions in its scan order: bus, then device and
    // function.
    std::sort(machine.pci.begin(), machine.pci.end(),
              [](const SimPciFunction& a, const SimPciFunction& b) {
                  return (a.bus << 8 | a.device << 3 | a.function) <
                         (b.bus << 8 | b.device << 3 | b.function);
              });
}

void sim_pci_bios(SimMachine& machine, BiosRegisters& regs) {
    uint8_t ah = static_cast<uint8_t>(regs.eax >> 8);
    uint8_t al = static_cast<uint8_t>(regs.eax);
    if (ah == 0xB1 && al == 0x01) {
        bios_present(machine, regs);
    } else if (ah == 0xB1 && al == 0x03) {
        find_class_code(machine, regs);
    } else if (ah == 0xB1 && al >= 0x08 && al <= 0x0D) {
        config_access(machine, regs, (al - 0x08) % 3, al >= 0x0B);
    } else {
        set_ah(regs, FUNC_NOT_SUPPORTED);
        sim_log(machine, "pci function " + hex_text(ah, 2) + hex_text(al, 2) +
                             " -> ah=" + hex_text(FUNC_NOT_SUPPORTED, 2));
    }
}

namespace sim_end {

// The primitive of platform/pci_bios.h: interrupt 1Ah on this board.
void pci_bios_interrupt(BiosRegisters& regs) {
    sim_pci_bios(*sim, regs);
    sim_step(*sim, 2);
}

} // namespace sim_end

extern const PciBiosEnd SIM_PCI_BIOS;
const PciBiosEnd SIM_PCI_BIOS = {.interrupt = sim_end::pci_bios_interrupt};
