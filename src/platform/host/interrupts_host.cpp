// The host end's interrupts (platform/interrupts.h). Nothing of the real
// vector table is touched: the kernel owns it. The program's vectors are a
// table of this end, as DOS would hold them, so that the core's guarded
// accesses install and give back their handlers as everywhere; a register
// the kernel refuses to read is delivered to the handler on the vector
// (host_raise), as the processor's #GP would be.
#include "platform/interrupts.h"

#include <cstdio>
#include <string>

#include "platform/host/host_machine.h"
#include "platform/linux/hardware_ends.h"
#include "platform/linux/hex_text.h"
#include "platform/linux/runner.h"

namespace {

struct TrapEntry {
    FarPointer address;
    TrapHandler handler;
};
TrapEntry trap_entries[256];
FarPointer vectors[256];
// The offset of the instruction in progress, as the frame shows it.
uint16_t instruction_offset = 0x0100;

const uint16_t PROGRAM_SEGMENT = 0x0FFF;

} // namespace

void host_reset_vectors() {
    for (int v = 0; v < 256; ++v) {
        vectors[v] = {static_cast<uint16_t>(0xE000 + v * 4), 0xF000};
        trap_entries[v] = {{0, 0}, nullptr};
    }
}

void host_raise(uint8_t vector, uint8_t length) {
    const char* name = vector == 0x06 ? "#UD" : vector == 0x0D ? "#GP" : "exception";
    FarPointer target = vectors[vector];
    const TrapEntry& entry = trap_entries[vector];
    if (host_tracing()) {
        host_trace(std::string(name) + " -> vector " + hex_text(vector, 2) + " " +
                   far_text(target));
    }
    if (entry.handler == nullptr || !far_pointer_equal(entry.address, target)) {
        std::fprintf(stderr, "memtap: %s with no handler of memtap on vector %s\n", name,
                     hex_text(vector, 2).c_str());
        linux_end_run(70);
    }
    TrapFrame frame = {instruction_offset, 0x1000, 0x0202};
    entry.handler(&frame);
    if (frame.ip != static_cast<uint16_t>(instruction_offset + length)) {
        std::fprintf(stderr, "memtap: the handler of %s did not step over the instruction\n", name);
        linux_end_run(70);
    }
}

namespace host_end {

FarPointer get_interrupt_vector(uint8_t vector) {
    if (host_tracing()) {
        host_trace("get vector " + hex_text(vector, 2) + " -> " + far_text(vectors[vector]));
    }
    return vectors[vector];
}

void set_interrupt_vector(uint8_t vector, FarPointer handler) {
    if (host_tracing()) {
        host_trace("set vector " + hex_text(vector, 2) + " := " + far_text(handler));
    }
    vectors[vector] = handler;
}

FarPointer trap_entry(uint8_t vector, TrapHandler handler) {
    FarPointer address = {static_cast<uint16_t>(0x0D00 + vector * 0x10), PROGRAM_SEGMENT};
    trap_entries[vector] = {address, handler};
    return address;
}

} // namespace host_end

extern const InterruptsEnd HOST_INTERRUPTS;
const InterruptsEnd HOST_INTERRUPTS = {
    .get_vector = host_end::get_interrupt_vector,
    .set_vector = host_end::set_interrupt_vector,
    .trap_entry = host_end::trap_entry,
};
