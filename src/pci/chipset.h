// The Natoma and Orion host-bridge switches.
#pragma once

#include "platform/types.h"

const uint16_t INTEL_VENDOR_ID = 0x8086;
const uint16_t NATOMA_DEVICE_ID = 0x1237;
const uint16_t ORION_DEVICE_ID = 0x84C4;

void show_chipset_settings();
void switch_chipset_bits(const CommandText& command);
