// I: every PCI function the PCI BIOS reaches, and the registers through
// which it decodes memory and I/O ports.
#pragma once

// One block a function: location, vendor:device, class, and each base
// address register (kind, prefetchable, base, the size where it is known,
// FRAME's register marked). Interactive use pages the list; as a parameter
// or redirected every line is written and nothing waits.
void list_pci_devices();
