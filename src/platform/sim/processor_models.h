// The simulated processors: what CPUID answers, how the division leaves the
// flags, what sits behind ports 22h/23h and which MSRs exist. A model is
// chosen by name (SimMachine::cpu); tests may build one in code and hang it
// on SimMachine::custom_processor.
#pragma once

#include <stdint.h>
#include <string>

#include "platform/sim/machine.h"

enum class SimPortPair {
    Floating,       // nothing answers: every read is FFh
    PicMirror,      // 22h/23h decode as 20h/21h: a read of 23h is the interrupt mask
    CyrixRegisters, // the Cyrix configuration registers (index 22h, data 23h)
};

struct SimProcessorDefinition {
    const char* name;        // --cpu=NAME
    const char* description; // one line for --cpu=list
    // The 12 bytes of the CPUID vendor identification (EBX, EDX, ECX), read
    // as 12 bytes whatever they hold; nullptr: no CPUID, the instruction
    // raises #UD.
    const char* vendor = nullptr;
    uint32_t signature = 0;            // CPUID leaf 1 EAX: type, family, model, stepping
    uint32_t features = 0;             // CPUID leaf 1 EDX
    bool rdmsr = false;                // RDMSR/WRMSR exist (else #UD)
    bool mtrrs = false;                // a Pentium Pro's MTRRs and MSR 1E0h
    bool ibm_msr = false;              // MSR 1000h (IBM's processors)
    bool division_keeps_flags = false; // Cyrix: DIV leaves the arithmetic flags alone
    SimPortPair ports = SimPortPair::Floating;
    uint8_t answering = 0; // CyrixRegisters: how many of C0h..CFh answer, from C0h up
    uint8_t dir0 = 0;      // CyrixRegisters: device identification registers FEh, FFh
    uint8_t dir1 = 0;
};

// The named model, or nullptr.
const SimProcessorDefinition* sim_processor_definition(const char* name);
// The processor the machine is: its custom one, else the named model (the
// default Pentium Pro for an unknown name).
const SimProcessorDefinition& sim_processor(const SimMachine& machine);
