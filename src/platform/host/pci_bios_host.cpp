// The host end's PCI BIOS (platform/pci_bios.h): the functions of PCI
// domain 0 as the kernel lists them in sysfs, in its order, their
// configuration space read and written through each one's `config` file.
//
// A base address register is never written on the host: all ones or a trial
// address in a live device's register under a running kernel moves the
// device away from its driver. The program sizes a frame buffer by writing
// trial addresses and reading back what the register kept; here a write to
// a base address register is held by this end instead and read back as the
// register would keep it, with the bits below the region's size (from the
// kernel's `resource` file) cleared. Writing the register's own value again
// drops what was held. So FRAME and P get the size the kernel knows, and
// every register of the adapter stays as it was.
//
// The program does not look at a PCI function's return code (a real PCI
// BIOS does not fail), but sysfs does: a write refused under the kernel's
// lockdown (EPERM) or by the file's rights (EACCES), a short write, a read
// past byte 64 without CAP_SYS_ADMIN, which comes back short. Each ends the
// run here with the refusal's error and the system's words, never a success
// or a register read as all ones; every write is read back.
#include "platform/pci_bios.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/errors.h"
#include "platform/host/host_machine.h"
#include "platform/host/sysfs_pci.h"
#include "platform/linux/hardware_ends.h"
#include "platform/linux/hex_text.h"

namespace {

const uint8_t SUCCESSFUL = 0x00;
const uint8_t FUNC_NOT_SUPPORTED = 0x81;
const uint8_t DEVICE_NOT_FOUND = 0x86;
const uint8_t BAD_REGISTER_NUMBER = 0x87;
const uint16_t FIRST_BAR = 0x10;
const uint16_t LAST_BAR = 0x24;

bool listed = false;
std::vector<HostPciFunction> functions;
// Per function (its index) and register: the value a size probe wrote.
std::map<std::pair<size_t, uint16_t>, uint32_t> held_writes;

const std::vector<HostPciFunction>& pci_functions() {
    if (!listed) {
        std::vector<HostPciFunction> all;
        host_pci_functions(all); // none without sysfs: every search finds nothing
        functions.clear();
        for (const HostPciFunction& f : all) {
            if (f.domain == 0) {
                functions.push_back(f);
            }
        }
        listed = true;
    }
    return functions;
}

void set_ah(BiosRegisters& regs, uint8_t code) {
    regs.eax = (regs.eax & 0xFFFF00FFu) | static_cast<uint32_t>(code) << 8;
}

std::string location_text(uint8_t bus, uint8_t devfn) {
    return hex_text(bus, 2) + ":" + hex_text(devfn >> 3, 2) + "." + hex_text(devfn & 7, 1);
}

// A failed config access: its text, kept until the program has shown it.
// It is reported by pci_bios_interrupt once the access has returned, since
// the report ends the run with a longjmp that would leak the strings the
// access still holds. The first failure of a call is the one reported.
bool failed = false;
std::string failure;

void config_failed(const HostPciFunction& f, uint16_t reg, int error, bool write) {
    if (failed) {
        return;
    }
    failed = true;
    failure = location_text(f.bus, static_cast<uint8_t>(f.device << 3 | f.function)) + " " +
              hex_text(reg, 2) + "h: ";
    if (error != HOST_PCI_SHORT) {
        failure += std::strerror(error);
    } else if (write) {
        failure += "short write";
    } else {
        failure += "short read, needs CAP_SYS_ADMIN"; // past byte 64
    }
    host_trace("pci " + std::string(write ? "write" : "read") + " failed: " + failure);
}

uint32_t read_dword(const HostPciFunction& f, uint16_t aligned) {
    unsigned char bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (int error = host_pci_read_config(f, aligned, bytes, 4); error != 0) {
        config_failed(f, aligned, error, false);
    }
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void find_class_code(BiosRegisters& regs) {
    uint32_t class_code = regs.ecx & 0x00FFFFFFu;
    uint16_t index = static_cast<uint16_t>(regs.esi);
    std::string line =
        "pci find class " + hex_text(class_code, 6) + " index " + std::to_string(index) + " -> ah=";
    uint16_t seen = 0;
    for (const HostPciFunction& f : pci_functions()) {
        if ((read_dword(f, 0x08) >> 8) != class_code || seen++ != index) {
            continue;
        }
        regs.ebx = (regs.ebx & 0xFFFF0000u) | static_cast<uint32_t>(f.bus) << 8 |
                   static_cast<uint32_t>(f.device << 3 | f.function);
        set_ah(regs, SUCCESSFUL);
        host_trace(line + "00 bus=" + hex_text(f.bus, 2) + " device=" + hex_text(f.device, 2) +
                   " function=" + hex_text(f.function, 1));
        return;
    }
    set_ah(regs, DEVICE_NOT_FOUND);
    host_trace(line + hex_text(DEVICE_NOT_FOUND, 2));
}

// Function 01h: the last bus is the highest one the kernel lists.
void bios_present(BiosRegisters& regs) {
    uint8_t last_bus = 0;
    for (const HostPciFunction& f : pci_functions()) {
        last_bus = std::max(last_bus, f.bus);
    }
    regs.eax = 0x00000001u;
    regs.ebx = (regs.ebx & 0xFFFF0000u) | 0x0210u;
    regs.ecx = (regs.ecx & 0xFFFFFF00u) | last_bus;
    regs.edx = 0x20494350u; // "PCI "
    regs.edi = 0;           // no protected-mode entry
    host_trace("pci bios present -> ah=00 last bus=" + hex_text(last_bus, 2));
}

// What a base address register keeps of `written`: the address bits at and
// above its region's size; the flag bits (1..0 of an I/O register, 3..0 of
// a memory one) are read-only. A register whose address is not the region
// the kernel lists for it (none, or a legacy region the kernel put there)
// keeps no address bits. The kernel lists a 64-bit register's region under
// its low half; the high half keeps the bits of that size above 4 GB.
uint32_t kept_by_register(const HostPciFunction& f, uint16_t reg, uint32_t written,
                          uint32_t current) {
    int index = (reg - FIRST_BAR) / 4;
    uint64_t size = f.region_size[index];
    if (size == 0 && index > 0 && (read_dword(f, static_cast<uint16_t>(reg - 4)) & 7) == 4) {
        uint64_t low_size = f.region_size[index - 1];
        return low_size == 0 ? current : written & ~static_cast<uint32_t>((low_size - 1) >> 32);
    }
    uint32_t flags = (current & 1) != 0 ? 0x3u : 0xFu;
    if (size == 0 || static_cast<uint32_t>(f.region_start[index]) != (current & ~flags)) {
        return current & flags;
    }
    uint32_t address_mask = size >= 0x100000000ull ? 0 : ~static_cast<uint32_t>(size - 1);
    return (written & address_mask & ~flags) | (current & flags);
}

const char* const WIDTH_NAMES[3] = {"byte", "word", "dword"};

void config_access(BiosRegisters& regs, int width, bool write) {
    uint8_t bus = static_cast<uint8_t>(regs.ebx >> 8);
    uint8_t devfn = static_cast<uint8_t>(regs.ebx);
    uint16_t reg = static_cast<uint16_t>(regs.edi);
    int bytes = 1 << width;
    uint32_t width_mask = width == 2 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    std::string line = std::string("pci ") + (write ? "write " : "read ") + WIDTH_NAMES[width] +
                       " " + location_text(bus, devfn) + " reg " + hex_text(reg, 2);
    if (write) {
        line += " := " + hex_text(regs.ecx & width_mask, 8);
    }
    if (reg > 0xFF || reg % bytes != 0) {
        set_ah(regs, BAD_REGISTER_NUMBER);
        host_trace(line + " -> ah=" + hex_text(BAD_REGISTER_NUMBER, 2));
        return;
    }
    const std::vector<HostPciFunction>& all = pci_functions();
    size_t at = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].bus == bus && (all[i].device << 3 | all[i].function) == devfn) {
            at = i;
        }
    }
    set_ah(regs, SUCCESSFUL);
    bool bar = reg >= FIRST_BAR && reg <= LAST_BAR + 3;
    if (write) {
        if (at == all.size()) {
            host_trace(line + " -> ah=00"); // nobody answers: the write goes nowhere
            return;
        }
        const HostPciFunction& f = all[at];
        if (bar) {
            uint16_t aligned = static_cast<uint16_t>(reg & ~3);
            uint32_t current = read_dword(f, aligned);
            uint32_t written = regs.ecx & width_mask;
            if (width != 2) {
                int shift = 8 * (reg & 3);
                written = (current & ~(width_mask << shift)) | written << shift;
            }
            if (written == current) {
                held_writes.erase({at, aligned});
            } else {
                held_writes[{at, aligned}] = kept_by_register(f, aligned, written, current);
            }
            host_trace(line + " -> ah=00 (held by memtap, the register is not written)");
            return;
        }
        unsigned char value[4];
        for (int i = 0; i < bytes; ++i) {
            value[i] = static_cast<unsigned char>(regs.ecx >> (8 * i));
        }
        int error = host_pci_write_config(f, reg, value, static_cast<size_t>(bytes));
        if (error != 0) {
            config_failed(f, reg, error, true);
            return;
        }
        unsigned char back[4];
        if (int read = host_pci_read_config(f, reg, back, static_cast<size_t>(bytes)); read != 0) {
            config_failed(f, reg, read, false);
            return;
        }
        if (std::memcmp(back, value, static_cast<size_t>(bytes)) != 0) {
            uint32_t kept = 0;
            for (int i = bytes - 1; i >= 0; --i) {
                kept = kept << 8 | back[i];
            }
            failed = true;
            failure = location_text(bus, devfn) + " " + hex_text(reg, 2) + "h: wrote " +
                      hex_text(regs.ecx & width_mask, 2 * bytes) + ", reads " +
                      hex_text(kept, 2 * bytes);
            host_trace(line + " -> not kept: " + failure);
            return;
        }
        host_trace(line + " -> ah=00");
        return;
    }
    uint16_t aligned = static_cast<uint16_t>(reg & ~3);
    uint32_t dword = 0xFFFFFFFFu; // an empty location reads all ones
    if (at != all.size()) {
        auto held = held_writes.find({at, aligned});
        dword = held != held_writes.end() ? held->second : read_dword(all[at], aligned);
    }
    int shift = 8 * (reg & 3);
    uint32_t rotated = shift == 0 ? dword : dword >> shift | dword << (32 - shift);
    regs.ecx = rotated;
    host_trace(line + " -> ah=00 value=" + hex_text(rotated & width_mask, 8));
}

} // namespace

void host_pci_reset() {
    listed = false;
    functions.clear();
    held_writes.clear();
}

namespace host_end {

void pci_bios_interrupt(BiosRegisters& regs) {
    failed = false;
    uint8_t ah = static_cast<uint8_t>(regs.eax >> 8);
    uint8_t al = static_cast<uint8_t>(regs.eax);
    if (ah == 0xB1 && al == 0x01) {
        bios_present(regs);
    } else if (ah == 0xB1 && al == 0x03) {
        find_class_code(regs);
    } else if (ah == 0xB1 && al >= 0x08 && al <= 0x0D) {
        config_access(regs, (al - 0x08) % 3, al >= 0x0B);
    } else {
        set_ah(regs, FUNC_NOT_SUPPORTED);
        host_trace("pci function " + hex_text(ah, 2) + hex_text(al, 2) +
                   " -> ah=" + hex_text(FUNC_NOT_SUPPORTED, 2));
    }
    if (failed) {
        report_error_with_detail(REFUSED_BY_SYSTEM, failure.c_str());
    }
}

} // namespace host_end

extern const PciBiosEnd HOST_PCI_BIOS;
const PciBiosEnd HOST_PCI_BIOS = {.interrupt = host_end::pci_bios_interrupt};
