// STUB
#include "pci/pci_access.h"
HostBridge host_bridge;
DisplayAdapter display_adapter;
uint8_t pci_find_class_code(uint8_t, uint8_t, uint8_t, uint16_t, PciLocation&) { return 0x86; }
uint8_t pci_read_config(PciWidth, PciLocation, uint16_t, uint32_t& value) { value = 0; return 0; }
uint8_t pci_write_config(PciWidth, PciLocation, uint16_t, uint32_t) { return 0; }
uint8_t pci_read_config_dword(PciLocation l, uint16_t r, uint32_t& v) { return pci_read_config(PCI_DWORD, l, r, v); }
uint8_t pci_write_config_dword(PciLocation l, uint16_t r, uint32_t v) { return pci_write_config(PCI_DWORD, l, r, v); }
void find_host_bridge() { host_bridge = {{0, 0, 0}, 0x8086, 0x1237, 2}; }
void find_display_adapter() { display_adapter = {{0, 0, 0}, 0, 0, 0}; }
