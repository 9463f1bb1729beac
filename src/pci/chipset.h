// The Natoma and Orion host-bridge switches.
#pragma once

#include "platform/types.h"

const uint16_t INTEL_VENDOR_ID = 0x8086;
const uint16_t NATOMA_DEVICE_ID = 0x1237;
const uint16_t ORION_DEVICE_ID = 0x84C4;

// One switch as the screen shows it: its label ("1) Read-Around-Write
// : "), whether its register is there, and whether it is on.
struct ChipsetSwitch {
    const char* label;
    bool available;
    bool on;
};
const uint8_t MAX_CHIPSET_SWITCHES = 8;
// The host bridge's chipset: its title on the screen (" Natoma Chipset
// (82C440FX), Rev:") and its switches, item n at n - 1, `count` of them.
// Null and no switches for a host bridge that is no Natoma or Orion.
const char* read_chipset_switches(ChipsetSwitch* switches, uint8_t& count);

void show_chipset_settings();
void switch_chipset_bits(const CommandText& command);
