// The Natoma and Orion host-bridge switches: one bit of an 8-bit
// configuration register each, 1 = on.
#include "pci/chipset.h"

#include "driver/program.h"
#include "pci/pci_access.h"
#include "platform/console.h"
#include "platform/text_helpers.h"

namespace {

// A configuration register that holds switches. The Orion's memory
// controller sits on the host bridge's bus and function, five device numbers
// below it (14h under 19h).
struct ChipsetRegister {
    uint8_t device_below; // 0: the host bridge itself
    uint8_t number;
};

struct ChipsetItem {
    const char* label;
    uint8_t register_slot; // index into the chipset's register table
    uint8_t bit;
};

struct Chipset {
    const char* title;
    const char* heading_german;
    const char* heading_english;
    const ChipsetRegister* registers;
    uint8_t register_count;
    const ChipsetItem* items; // item n at index n - 1
    uint8_t item_count;
};

const uint8_t MAX_REGISTERS = 3;

// 82441FX: bits 4 and 7 of register 53h are not switches and are left alone.
const ChipsetRegister NATOMA_REGISTERS[] = {{0, 0x53}};
const ChipsetItem NATOMA_ITEMS[] = {
    {"1) Read-Around-Write        : ", 0, 0}, {"2) PCI Burst Write Combining: ", 0, 1},
    {"3) PCI-to-DRAM-Pipeline     : ", 0, 2}, {"4) CPU-to-PCI-Write-Posting : ", 0, 3},
    {"5) Write Post I/O Bridge Acc: ", 0, 5}, {"6) CPU-to-PCI IDE Posting   : ", 0, 6},
};

// 82450: register 53h bit 1 and register 54h bits 0, 1, 3..6 of the PCI
// bridge, register 4Ch bit 7 of the memory controller. Read and written back
// in this order.
const ChipsetRegister ORION_REGISTERS[] = {{0, 0x53}, {0, 0x54}, {5, 0x4C}};
const ChipsetItem ORION_ITEMS[] = {
    {"1) Read-Around-Write        : ", 2, 7}, {"2) PCI Burst Write Combining: ", 1, 1},
    {"3) PCI-to-CPU Write Posting : ", 1, 0}, {"4) CPU Line Read            : ", 1, 3},
    {"5) CPU-to-PCI Write-Posting : ", 0, 1}, {"6) CPU Line Read Prefetch   : ", 1, 4},
    {"7) CPU Line Read Multiple   : ", 1, 5}, {"8) CPU Line Read Pref. Mult : ", 1, 6},
};

const Chipset NATOMA = {" Natoma Chipset (82C440FX), Rev:",
                        "****** Natoma Konfiguration *********",
                        "****** Natoma Configuration *********",
                        NATOMA_REGISTERS,
                        1,
                        NATOMA_ITEMS,
                        6};
const Chipset ORION = {"Orion Chipset (82C450), Rev:",
                       "****** Orion  Konfiguration *********",
                       "****** Orion  Configuration *********",
                       ORION_REGISTERS,
                       3,
                       ORION_ITEMS,
                       8};

// The chipset of the host bridge, by device ID alone; null for any other.
const Chipset* host_chipset() {
    if (host_bridge.device_id == NATOMA_DEVICE_ID) {
        return &NATOMA;
    }
    if (host_bridge.device_id == ORION_DEVICE_ID) {
        return &ORION;
    }
    return nullptr;
}

PciLocation register_location(const ChipsetRegister& reg) {
    PciLocation location = host_bridge.location;
    location.device = static_cast<uint8_t>(location.device - reg.device_below);
    return location;
}

void read_registers(const Chipset& chipset, uint8_t* values) {
    for (uint8_t i = 0; i < chipset.register_count; ++i) {
        uint32_t value = 0;
        pci_read_config(PCI_BYTE, register_location(chipset.registers[i]),
                        chipset.registers[i].number, value);
        values[i] = static_cast<uint8_t>(value);
    }
}

void write_registers(const Chipset& chipset, const uint8_t* values) {
    for (uint8_t i = 0; i < chipset.register_count; ++i) {
        pci_write_config(PCI_BYTE, register_location(chipset.registers[i]),
                         chipset.registers[i].number, values[i]);
    }
}

} // namespace

void show_chipset_settings() {
    const Chipset* chipset = host_chipset();
    if (chipset == nullptr) {
        return;
    }
    write_text(chipset->title);
    write_number(host_bridge.revision);
    write_newline();
    write_text(german ? chipset->heading_german : chipset->heading_english);
    write_newline();
    uint8_t values[MAX_REGISTERS];
    read_registers(*chipset, values);
    for (uint8_t n = 0; n < chipset->item_count; ++n) {
        const ChipsetItem& item = chipset->items[n];
        print_on_off(static_cast<uint16_t>(values[item.register_slot] >> item.bit), item.label);
    }
}

void switch_chipset_bits(const CommandText& command) {
    const Chipset* chipset = host_chipset();
    if (chipset == nullptr) {
        return;
    }
    uint8_t values[MAX_REGISTERS];
    read_registers(*chipset, values);
    // The first character decides for the whole command: R clears, S sets.
    bool set = command.length == 0 || command.chars[0] != 'R';
    for (uint16_t i = 1; i < command.length; ++i) {
        char c = command.chars[i];
        if (c < '1' || c >= '1' + chipset->item_count) {
            continue; // no item of this chipset
        }
        const ChipsetItem& item = chipset->items[c - '1'];
        uint8_t mask = static_cast<uint8_t>(1u << item.bit);
        uint8_t& value = values[item.register_slot];
        value = static_cast<uint8_t>(set ? value | mask : value & ~mask);
    }
    // Always written back, changed or not; bits no item names keep the state
    // just read.
    write_registers(*chipset, values);
}
