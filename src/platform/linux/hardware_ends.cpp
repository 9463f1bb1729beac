// The hardware headers' functions, forwarded to the end in use.
#include "platform/linux/hardware_ends.h"

#include "platform/memory_type_changes.h"

// A const object at namespace scope has internal linkage unless declared extern, so the files that
// define these tables must say extern too, or the link fails.
extern const ProcessorEnd SIM_PROCESSOR;
extern const InterruptsEnd SIM_INTERRUPTS;
extern const PciBiosEnd SIM_PCI_BIOS;
extern const VideoBiosEnd SIM_VIDEO_BIOS;
extern const MemoryTypeChangesEnd SIM_MEMORY_TYPE_CHANGES;
extern const WriteTimingEnd SIM_WRITE_TIMING;

extern const ProcessorEnd HOST_PROCESSOR;
extern const InterruptsEnd HOST_INTERRUPTS;
extern const PciBiosEnd HOST_PCI_BIOS;
extern const VideoBiosEnd HOST_VIDEO_BIOS;
extern const MemoryTypeChangesEnd HOST_MEMORY_TYPE_CHANGES;
extern const WriteTimingEnd HOST_WRITE_TIMING;

// Only addresses are taken here, so this is constant initialization and doesn't depend on the
// order in which other files set up their tables. A member left out would be a null pointer, and
// the first call forwarded through it would dereference it.
const HardwareEnd SIMULATED_MACHINE = {
    .processor = &SIM_PROCESSOR,
    .interrupts = &SIM_INTERRUPTS,
    .pci_bios = &SIM_PCI_BIOS,
    .video_bios = &SIM_VIDEO_BIOS,
    .memory_type_changes = &SIM_MEMORY_TYPE_CHANGES,
    .write_timing = &SIM_WRITE_TIMING,
};

const HardwareEnd HOST_MACHINE = {
    .processor = &HOST_PROCESSOR,
    .interrupts = &HOST_INTERRUPTS,
    .pci_bios = &HOST_PCI_BIOS,
    .video_bios = &HOST_VIDEO_BIOS,
    .memory_type_changes = &HOST_MEMORY_TYPE_CHANGES,
    .write_timing = &HOST_WRITE_TIMING,
};

namespace {

// Every forwarder below goes through this one pointer. It starts at the simulated machine, so a
// call made before use_hardware_end can't reach the PC's own hardware. It is a plain pointer
// without a lock.
const HardwareEnd* end_in_use = &SIMULATED_MACHINE;

// Looked up afresh on each call, so a switch of ends takes effect from the next call on.
const ProcessorEnd& cpu() {
    return *end_in_use->processor;
}

} // namespace

// Keeps the address, not a copy: the end passed in must outlive its use, as the two static tables
// do, and a temporary would leave the pointer dangling. Nothing is carried over from the old end
// to the new one.
void use_hardware_end(const HardwareEnd& end) {
    end_in_use = &end;
}

// ---- platform/processor.h ----

uint16_t cpu_read_msw() {
    return cpu().read_msw();
}
void cpu_cpuid(uint32_t leaf, CpuidRegisters& regs) {
    cpu().cpuid(leaf, regs);
}
void cpu_rdmsr(uint32_t index, uint32_t& low, uint32_t& high) {
    cpu().rdmsr(index, low, high);
}
void cpu_wrmsr(uint32_t index, uint32_t low, uint32_t high) {
    cpu().wrmsr(index, low, high);
}
uint32_t cpu_read_cr0() {
    return cpu().read_cr0();
}
void cpu_write_cr0(uint32_t value) {
    cpu().write_cr0(value);
}
uint32_t cpu_read_cr3() {
    return cpu().read_cr3();
}
void cpu_write_cr3(uint32_t value) {
    cpu().write_cr3(value);
}
void cpu_wbinvd() {
    cpu().wbinvd();
}
// No nesting count is kept here: two disables followed by one enable are forwarded as just those
// three calls.
void cpu_disable_interrupts() {
    cpu().disable_interrupts();
}
void cpu_enable_interrupts() {
    cpu().enable_interrupts();
}
uint16_t cpu_read_flags() {
    return cpu().read_flags();
}
uint16_t cpu_flags_after_compare() {
    return cpu().flags_after_compare();
}
uint16_t cpu_flags_after_divide(uint16_t dx, uint16_t ax, uint16_t divisor) {
    return cpu().flags_after_divide(dx, ax, divisor);
}
uint8_t port_read(uint16_t port) {
    return cpu().port_read(port);
}
void port_write(uint16_t port, uint8_t value) {
    cpu().port_write(port, value);
}

// ---- platform/interrupts.h ----

FarPointer get_interrupt_vector(uint8_t vector) {
    return end_in_use->interrupts->get_vector(vector);
}
void set_interrupt_vector(uint8_t vector, FarPointer handler) {
    end_in_use->interrupts->set_vector(vector, handler);
}
// The entry comes from the end in use at this moment. Switching ends before passing it to
// set_interrupt_vector would hand one end's entry to the other.
FarPointer trap_entry(uint8_t vector, TrapHandler handler) {
    return end_in_use->interrupts->trap_entry(vector, handler);
}

// ---- platform/pci_bios.h ----

void pci_bios_interrupt(BiosRegisters& regs) {
    end_in_use->pci_bios->interrupt(regs);
}

// ---- platform/video_bios.h ----

void video_bios_interrupt(VideoBiosRegisters& regs, uint8_t* buffer, uint16_t size) {
    end_in_use->video_bios->interrupt(regs, buffer, size);
}
void read_real_memory(FarPointer at, uint8_t* bytes, uint16_t count) {
    end_in_use->video_bios->read_real_memory(at, bytes, count);
}

// ---- platform/memory_type_changes.h ----

bool memory_types_changed_by_platform() {
    return end_in_use->memory_type_changes->changed_by_platform();
}

const char* platform_add_variable_range(uint64_t base, uint64_t size, MemoryType type) {
    return end_in_use->memory_type_changes->add_variable_range(base, size, type);
}

const char* platform_remove_variable_range(uint8_t index, uint16_t& still_held) {
    return end_in_use->memory_type_changes->remove_variable_range(index, still_held);
}

// ---- platform/write_timing.h ----

const char* write_clock_start(WriteClock& clock) {
    return end_in_use->write_timing->clock_start(clock);
}
uint32_t write_clock_read() {
    return end_in_use->write_timing->clock_read();
}
// The block carries no mark of its end at this level, so reading, writing, filling and closing
// must happen under the end that opened it.
const char* memory_block_open(MemoryBlock& block) {
    return end_in_use->write_timing->block_open(block);
}
// The count is 16 bits wide, at most 65535, so 65536 bytes take at least two calls.
bool memory_block_read(const MemoryBlock& block, uint16_t offset, uint8_t* bytes, uint16_t count) {
    return end_in_use->write_timing->block_read(block, offset, bytes, count);
}
bool memory_block_write(const MemoryBlock& block, uint16_t offset, const uint8_t* bytes,
                        uint16_t count) {
    return end_in_use->write_timing->block_write(block, offset, bytes, count);
}
bool memory_block_fill(const MemoryBlock& block, uint32_t pattern, WriteMethod method) {
    return end_in_use->write_timing->block_fill(block, pattern, method);
}
void memory_block_close(MemoryBlock& block) {
    end_in_use->write_timing->block_close(block);
}
