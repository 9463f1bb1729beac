// The simulated machine's interrupts (platform/interrupts.h): the vector
// table that DOS services 35h and 25h act on, the program's trap entries and
// the delivery of an exception through them.
#include "platform/interrupts.h"

#include "platform/linux/hardware_ends.h"
#include "platform/sim/machine.h"

namespace {
struct TrapEntry {
    FarPointer address;
    TrapHandler handler;
};
TrapEntry trap_entries[256];

} // namespace

FarPointer sim_register_trap(uint8_t vector, TrapHandler handler) {
    // One entry stub per vector, as the DOS build has: its address is fixed,
    // the handler behind it is the one last registered.
    FarPointer address = {static_cast<uint16_t>(0x0D00 + vector * 0x10), SIM_PROGRAM_SEGMENT};
    trap_entries[vector] = {address, handler};
    return address;
}

void sim_raise(SimMachine& machine, uint8_t vector, uint8_t length) {
    const char* name = vector == 0x06 ? "#UD" : vector == 0x0D ? "#GP" : "exception";
    FarPointer target = machine.vectors[vector];
    const TrapEntry& entry = trap_entries[vector];
    sim_log(machine,
            std::string(name) + " -> vector " + hex_text(vector, 2) + " " + far_text(target));
    // sim_crash leaves this frame for good (a longjmp), so the reason is
    // built in a string that outlives it, not in a temporary of the call.
    static std::string crash_reason;
    if (entry.handler == nullptr || !far_pointer_equal(entry.address, target)) {
        crash_reason = std::string(name) + " at " +
                       far_text({static_cast<uint16_t>(machine.instruction_pointer), 0x1000}) +
                       " went to vector " + hex_text(vector, 2) + " = " + far_text(target) +
                       ", which is not a handler of memtap";
        sim_crash(crash_reason);
    }
    // The processor pushes FLAGS, CS and IP and clears IF; IRET restores them.
    TrapFrame frame = {static_cast<uint16_t>(machine.instruction_pointer), 0x1000, machine.flags};
    uint16_t faulting_ip = frame.ip;
    machine.flags = static_cast<uint16_t>(machine.flags & ~FLAGS_INTERRUPT);
    entry.handler(&frame);
    if (frame.ip != static_cast<uint16_t>(faulting_ip + length)) {
        crash_reason = std::string("the handler of ") + name + " resumed at offset " +
                       hex_text(frame.ip, 4) + " instead of stepping over the " +
                       std::to_string(length) + "-byte instruction at " + hex_text(faulting_ip, 4);
        sim_crash(crash_reason);
    }
    machine.flags = frame.flags;
    machine.instruction_pointer = frame.ip;
}

namespace sim_end {

FarPointer get_interrupt_vector(uint8_t vector) {
    FarPointer p = (*sim).vectors[vector];
    if (sim_logging((*sim))) {
        sim_log((*sim), "get vector " + hex_text(vector, 2) + " -> " + far_text(p));
    }
    return p;
}

void set_interrupt_vector(uint8_t vector, FarPointer handler) {
    if (sim_logging((*sim))) {
        sim_log((*sim), "set vector " + hex_text(vector, 2) + " := " + far_text(handler));
    }
    (*sim).vectors[vector] = handler;
}

FarPointer trap_entry(uint8_t vector, TrapHandler handler) {
    return sim_register_trap(vector, handler);
}

} // namespace sim_end

extern const InterruptsEnd SIM_INTERRUPTS;
const InterruptsEnd SIM_INTERRUPTS = {
    .get_vector = sim_end::get_interrupt_vector,
    .set_vector = sim_end::set_interrupt_vector,
    .trap_entry = sim_end::trap_entry,
};
