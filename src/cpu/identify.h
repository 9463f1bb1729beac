// Processor identification: CPUID, the Cyrix configuration registers and
// the IBM register probe.
#pragma once

#include "platform/interrupts.h"
#include "platform/processor.h"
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
// Sets working_info.name.
void name_processor(const char* name);
bool identify_with_cpuid();
bool probe_ibm();
bool probe_cyrix();
void reset_processor_identification(); // program start: working_info zero-filled

// CPUID with EAX = leaf under the invalid-opcode trap; `available` is false
// when the processor refused the instruction.
void run_cpuid(uint32_t leaf, CpuidRegisters& regs, bool& available);

// The handler on vector 06h around one CPUID or RDMSR: steps over the
// instruction and notes that the processor refused it. The IBM probe puts
// it on vector 0Dh too: a processor with RDMSR but without register 1000h
// refuses the read with a general-protection fault.
void invalid_opcode_trap(TrapFrame* frame);

// The ports of the Cyrix probe: the master interrupt controller's mask
// register and the configuration register pair (index, data).
const uint16_t PIC_MASK_PORT = 0x21;
const uint16_t CYRIX_INDEX_PORT = 0x22;
const uint16_t CYRIX_DATA_PORT = 0x23;
