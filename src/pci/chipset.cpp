// The Natoma and Orion host-bridge switches: one bit of an 8-bit
// configuration register each, 1 = on.
#include "pci/chipset.h"

#include "pci/pci_access.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/screen_lines.h"

namespace {

// A configuration register that holds switches. The Orion's memory
// controller sits on the host bridge's bus and function, five device numbers
// below it (14h under 19h). Another function's register comes last in its
// chipset's table and is used only where that function answers with its own
// identity: what answers there on another board is some other device.
struct ChipsetRegister {
    uint8_t device_below; // 0: the host bridge itself
    uint16_t device_id;   // of the function below, an Intel one
    uint8_t number;
};

struct ChipsetItem {
    const char* label;
    uint8_t register_slot; // index into the chipset's register table
    uint8_t bit;
};

struct Chipset {
    const char* title;
    const char* heading;
    const ChipsetRegister* registers;
    uint8_t register_count;
    const ChipsetItem* items; // item n at index n - 1
    uint8_t item_count;
};

const uint8_t MAX_REGISTERS = 3;
const uint16_t ORION_MEMORY_CONTROLLER_ID = 0x84C5; // 82450 MC

// 82441FX: bits 4 and 7 of register 53h are not switches and are left alone.
const ChipsetRegister NATOMA_REGISTERS[] = {{.device_below = 0, .device_id = 0, .number = 0x53}};
const ChipsetItem NATOMA_ITEMS[] = {
    {.label = "1) Read-Around-Write        : "_text, .register_slot = 0, .bit = 0},
    {.label = "2) PCI Burst Write Combining: "_text, .register_slot = 0, .bit = 1},
    {.label = "3) PCI-to-DRAM-Pipeline     : "_text, .register_slot = 0, .bit = 2},
    {.label = "4) CPU-to-PCI-Write-Posting : "_text, .register_slot = 0, .bit = 3},
    {.label = "5) Write Post I/O Bridge Acc: "_text, .register_slot = 0, .bit = 5},
    {.label = "6) CPU-to-PCI IDE Posting   : "_text, .register_slot = 0, .bit = 6},
};

// 82450: register 53h bit 1 and register 54h bits 0, 1, 3..6 of the PCI
// bridge, register 4Ch bit 7 of the memory controller. Read and written back
// in this order.
const ChipsetRegister ORION_REGISTERS[] = {
    {.device_below = 0, .device_id = 0, .number = 0x53},
    {.device_below = 0, .device_id = 0, .number = 0x54},
    {.device_below = 5, .device_id = ORION_MEMORY_CONTROLLER_ID, .number = 0x4C},
};
const ChipsetItem ORION_ITEMS[] = {
    {.label = "1) Read-Around-Write        : "_text, .register_slot = 2, .bit = 7},
    {.label = "2) PCI Burst Write Combining: "_text, .register_slot = 1, .bit = 1},
    {.label = "3) PCI-to-CPU Write Posting : "_text, .register_slot = 1, .bit = 0},
    {.label = "4) CPU Line Read            : "_text, .register_slot = 1, .bit = 3},
    {.label = "5) CPU-to-PCI Write-Posting : "_text, .register_slot = 0, .bit = 1},
    {.label = "6) CPU Line Read Prefetch   : "_text, .register_slot = 1, .bit = 4},
    {.label = "7) CPU Line Read Multiple   : "_text, .register_slot = 1, .bit = 5},
    {.label = "8) CPU Line Read Pref. Mult : "_text, .register_slot = 1, .bit = 6},
};

const Chipset NATOMA = {
    .title = " Natoma Chipset (82C440FX), Rev:"_text,
    .heading = GERMAN_ENGLISH(TEXT_RUN(6, "*") " Natoma Konfiguration " TEXT_RUN(9, "*"),
                              TEXT_RUN(6, "*") " Natoma Configuration " TEXT_RUN(9, "*")),
    .registers = NATOMA_REGISTERS,
    .register_count = count_of(NATOMA_REGISTERS),
    .items = NATOMA_ITEMS,
    .item_count = count_of(NATOMA_ITEMS),
};
const Chipset ORION = {
    .title = "Orion Chipset (82C450), Rev:"_text,
    .heading = GERMAN_ENGLISH(TEXT_RUN(6, "*") " Orion  Konfiguration " TEXT_RUN(9, "*"),
                              TEXT_RUN(6, "*") " Orion  Configuration " TEXT_RUN(9, "*")),
    .registers = ORION_REGISTERS,
    .register_count = count_of(ORION_REGISTERS),
    .items = ORION_ITEMS,
    .item_count = count_of(ORION_ITEMS),
};
static_assert(count_of(NATOMA_REGISTERS) <= MAX_REGISTERS &&
              count_of(ORION_REGISTERS) <= MAX_REGISTERS);
static_assert(count_of(NATOMA_ITEMS) <= MAX_CHIPSET_SWITCHES &&
              count_of(ORION_ITEMS) <= MAX_CHIPSET_SWITCHES);

// The chipset of the host bridge, an Intel one; null for any other.
const Chipset* host_chipset() {
    if (host_bridge.vendor_id != INTEL_VENDOR_ID) {
        return nullptr;
    }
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

// How many of the chipset's registers are there, from the first: the host
// bridge's always; the last one, where it lies on another function, when
// that function answers with its own vendor and device ID.
uint8_t usable_registers(const Chipset& chipset) {
    uint8_t count = chipset.register_count;
    const ChipsetRegister& last = chipset.registers[count - 1];
    if (last.device_below == 0) {
        return count;
    }
    uint32_t id = 0;
    if (host_bridge.location.device >= last.device_below) {
        id = pci_config(PCI_DWORD, register_location(last), 0x00);
    }
    return id == (static_cast<uint32_t>(last.device_id) << 16 | INTEL_VENDOR_ID) ? count
                                                                                 : count - 1;
}

// The chipset's first `count` registers read into `values`, or written
// from them.
void transfer_registers(const Chipset& chipset, uint8_t count, uint8_t* values, bool write) {
    for (uint8_t i = 0; i < count; ++i) {
        const ChipsetRegister& reg = chipset.registers[i];
        PciLocation location = register_location(reg);
        if (write) {
            pci_write_config(PCI_BYTE, location, reg.number, values[i]);
        } else {
            values[i] = static_cast<uint8_t>(pci_config(PCI_BYTE, location, reg.number));
        }
    }
}

// The switches' labels and states, item n at n - 1, each read once.
void read_switches(const Chipset& chipset, ChipsetSwitch* switches) {
    uint8_t usable = usable_registers(chipset);
    uint8_t values[MAX_REGISTERS];
    transfer_registers(chipset, usable, values, false);
    for (uint8_t n = 0; n < chipset.item_count; ++n) {
        const ChipsetItem& item = chipset.items[n];
        switches[n].label = item.label;
        switches[n].available = item.register_slot < usable;
        switches[n].on =
            switches[n].available && ((values[item.register_slot] >> item.bit) & 1) != 0;
    }
}

} // namespace

const char* read_chipset_switches(ChipsetSwitch* switches, uint8_t& count) {
    const Chipset* chipset = host_chipset();
    count = 0;
    if (chipset == nullptr) {
        return nullptr;
    }
    read_switches(*chipset, switches);
    count = chipset->item_count;
    return chipset->title;
}

void show_chipset_settings() {
    const Chipset* chipset = host_chipset();
    if (chipset == nullptr) {
        return;
    }
    write_text(chipset->title);
    write_number(host_bridge.revision);
    write_newline();
    write_text(chipset->heading);
    write_newline();
    uint8_t usable = usable_registers(*chipset);
    uint8_t values[MAX_REGISTERS];
    transfer_registers(*chipset, usable, values, false);
    for (uint8_t n = 0; n < chipset->item_count; ++n) {
        const ChipsetItem& item = chipset->items[n];
        if (item.register_slot < usable) {
            print_on_off(static_cast<uint16_t>(values[item.register_slot] >> item.bit), item.label);
            continue;
        }
        // The label gives up its blanks before the colon, so that the line
        // keeps to the left half of the screen.
        TextReader label = text_reader(item.label);
        for (char c = next_text_char(label), next = next_text_char(label);
             c != ':' && (c != ' ' || next != ' '); c = next, next = next_text_char(label)) {
            write_char(c);
        }
        write_text(GERMAN_ENGLISH(": nicht verf\x81gbar", ": not available"));
        write_newline();
    }
}

void switch_chipset_bits(bool set, const char* switches, uint16_t count) {
    const Chipset* chipset = host_chipset();
    if (chipset == nullptr) {
        return;
    }
    uint8_t usable = usable_registers(*chipset);
    // A switch whose register is not there is refused before anything is
    // written.
    for (uint16_t i = 0; i < count; ++i) {
        char c = switches[i];
        if (c >= '1' && c < '1' + chipset->item_count &&
            chipset->items[c - '1'].register_slot >= usable) {
            report_error(NO_MEMORY_CONTROLLER);
        }
    }
    uint8_t values[MAX_REGISTERS];
    transfer_registers(*chipset, usable, values, false);
    for (uint16_t i = 0; i < count; ++i) {
        char c = switches[i];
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
    transfer_registers(*chipset, usable, values, true);
}
