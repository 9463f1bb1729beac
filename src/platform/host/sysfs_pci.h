// The PCI functions as the kernel lists them in /sys/bus/pci/devices: one
// folder DDDD:BB:DD.F a function, its configuration space in `config` and
// its regions in `resource`. The sizes of the base address registers are
// read there; a live device under a running kernel is never size-probed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

const int HOST_PCI_REGIONS = 6; // the six base address registers

struct HostPciFunction {
    std::string name; // "0000:00:02.0"
    uint16_t domain = 0;
    uint8_t bus = 0, device = 0, function = 0;
    uint64_t region_start[HOST_PCI_REGIONS] = {};
    uint64_t region_size[HOST_PCI_REGIONS] = {}; // 0: no region
};

// "DDDD:BB:DD.F" into domain, bus, device and function.
bool host_parse_pci_name(const std::string& name, HostPciFunction& function);
// The `resource` file: one line "start end flags" (hex) a region, the six
// base address registers first. An unused line is all zeros.
bool host_parse_pci_resource(const std::string& text, HostPciFunction& function);

// Every function, in the kernel's order (domain, bus, device, function),
// with the sizes of its regions; false with errno when the folder cannot be
// read (no PCI, or no sysfs).
bool host_pci_functions(std::vector<HostPciFunction>& functions);

// `length` bytes of configuration space at `offset` (pread on `config`);
// 0, the errno, or HOST_PCI_SHORT when fewer bytes came: the kernel lets a
// process without CAP_SYS_ADMIN read only the first 64 bytes.
const int HOST_PCI_SHORT = -1;
int host_pci_read_config(const HostPciFunction& function, uint16_t offset, void* bytes,
                         size_t length);
int host_pci_write_config(const HostPciFunction& function, uint16_t offset, const void* bytes,
                          size_t length);
