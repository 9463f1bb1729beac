// PCI configuration access through the PC BIOS, and the lookups of the host
// bridge and the display adapter.
#pragma once

#include "platform/types.h"

struct PciLocation {
    uint8_t bus;
    uint8_t device;
    uint8_t function;
};

struct PciFunctionId {
    PciLocation location;
    uint16_t vendor_id;
    uint16_t device_id;
    uint8_t revision;
};
typedef PciFunctionId HostBridge;
typedef PciFunctionId DisplayAdapter;

extern HostBridge host_bridge;
extern DisplayAdapter display_adapter;

enum PciWidth : uint8_t { PCI_BYTE = 0, PCI_WORD = 1, PCI_DWORD = 2 };

uint8_t pci_find_class_code(uint8_t base_class, uint8_t sub_class, uint8_t interface,
                            uint16_t index, PciLocation& location);
uint8_t pci_read_config(PciWidth width, const PciLocation& location, uint16_t reg, uint32_t& value);
uint8_t pci_write_config(PciWidth width, const PciLocation& location, uint16_t reg, uint32_t value);
// The value a read gives, whatever the return code: a failed read leaves
// what the BIOS put in ECX, cut to the width.
uint32_t pci_config(PciWidth width, const PciLocation& location, uint16_t reg);
uint8_t pci_read_config_dword(const PciLocation& location, uint16_t reg, uint32_t& value);
uint8_t pci_write_config_dword(const PciLocation& location, uint16_t reg, uint32_t value);
// The last bus number the PCI BIOS reports (B101h, CL); 0 when it answers
// no PCI BIOS.
uint8_t pci_last_bus();

// No host bridge ends the program with this line, in German in either
// language, and status 3.
extern const char HOST_BRIDGE_MISSING[];
void find_host_bridge();
void find_display_adapter();
