// The Natoma and Orion host-bridge switches.
#pragma once

#include "platform/types.h"

const uint16_t INTEL_VENDOR_ID = 0x8086;
const uint16_t NATOMA_DEVICE_ID = 0x1237;
const uint16_t ORION_DEVICE_ID = 0x84C4;

void show_chipset_settings();
// S and R: the switches named by the digits in `switches` (1 is the
// chipset's first item; other characters name none) set (S) or cleared (R).
void switch_chipset_bits(bool set, const char* switches, uint16_t count);
