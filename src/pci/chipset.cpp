// STUB
#include "pci/chipset.h"
void show_chipset_settings() {}
void switch_chipset_bits(const CommandText&) {}
