// The Linux command runs the core on one of two hardware ends: the
// simulated Pentium Pro (sim/, the default) or the PC it runs on (host/,
// --host). Each end implements a hardware header of platform/ in one file,
// which ends in a table of that header's operations; the functions the
// core calls (hardware_ends.cpp) forward to the tables of the end in use.
#pragma once

#include "platform/interrupts.h"
#include "platform/pci_bios.h"
#include "platform/processor.h"
#include "platform/types.h"
#include "platform/video_bios.h"
#include "platform/write_timing.h"

// platform/processor.h
struct ProcessorEnd {
    uint16_t (*read_msw)();
    void (*cpuid)(uint32_t leaf, CpuidRegisters& regs);
    void (*rdmsr)(uint32_t index, uint32_t& low, uint32_t& high);
    void (*wrmsr)(uint32_t index, uint32_t low, uint32_t high);
    uint32_t (*read_cr0)();
    void (*write_cr0)(uint32_t value);
    uint32_t (*read_cr3)();
    void (*write_cr3)(uint32_t value);
    void (*wbinvd)();
    void (*disable_interrupts)();
    void (*enable_interrupts)();
    uint16_t (*read_flags)();
    uint16_t (*flags_after_compare)();
    uint16_t (*flags_after_divide)(uint16_t dx, uint16_t ax, uint16_t divisor);
    uint8_t (*port_read)(uint16_t port);
    void (*port_write)(uint16_t port, uint8_t value);
};

// platform/interrupts.h
struct InterruptsEnd {
    FarPointer (*get_vector)(uint8_t vector);
    void (*set_vector)(uint8_t vector, FarPointer handler);
    FarPointer (*trap_entry)(uint8_t vector, TrapHandler handler);
};

// platform/pci_bios.h
struct PciBiosEnd {
    void (*interrupt)(BiosRegisters& regs);
};

// platform/video_bios.h
struct VideoBiosEnd {
    void (*interrupt)(VideoBiosRegisters& regs, uint8_t* buffer, uint16_t size);
    void (*read_real_memory)(FarPointer at, uint8_t* bytes, uint16_t count);
};

// platform/memory_type_changes.h
struct MemoryTypeChangesEnd {
    bool (*changed_by_platform)();
    const char* (*add_variable_range)(uint64_t base, uint64_t size, MemoryType type);
    const char* (*remove_variable_range)(uint8_t index, uint16_t& still_held);
};

// platform/write_timing.h
struct WriteTimingEnd {
    const char* (*clock_start)(WriteClock& clock);
    uint32_t (*clock_read)();
    const char* (*block_open)(MemoryBlock& block);
    bool (*block_read)(const MemoryBlock& block, uint16_t offset, uint8_t* bytes, uint16_t count);
    bool (*block_write)(const MemoryBlock& block, uint16_t offset, const uint8_t* bytes,
                        uint16_t count);
    bool (*block_fill)(const MemoryBlock& block, uint32_t pattern, WriteMethod method);
    void (*block_close)(MemoryBlock& block);
};

struct HardwareEnd {
    const ProcessorEnd* processor;
    const InterruptsEnd* interrupts;
    const PciBiosEnd* pci_bios;
    const VideoBiosEnd* video_bios;
    const MemoryTypeChangesEnd* memory_type_changes;
    const WriteTimingEnd* write_timing;
};

extern const HardwareEnd SIMULATED_MACHINE;
extern const HardwareEnd HOST_MACHINE;

// The end the next run uses (the simulated machine until told otherwise).
void use_hardware_end(const HardwareEnd& end);
