// Processor identification: CPUID, the Cyrix configuration registers and
// the IBM register probe.
#pragma once

#include "platform/types.h"

struct ProcessorInfo {
    Text<12> vendor_string;
    Text<3> vendor_code;
    Text<15> name;
    Text<25> detail;
    uint8_t processor_type;
    uint8_t family;
    uint8_t model;
    uint8_t stepping;
    uint32_t feature_flags;
};

extern ProcessorInfo processor_info; // filled on every pass of the command loop
extern ProcessorInfo working_info;   // filled by the three methods

const uint32_t IBM_PROBE_MSR = 0x1000;

void identify_processor(ProcessorInfo& info);
bool identify_with_cpuid();
bool probe_ibm();
bool probe_cyrix();
void reset_processor_identification(); // program start: working_info zero-filled
