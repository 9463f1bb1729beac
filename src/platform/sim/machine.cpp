// The simulated machine: its access log, its reset, and the processor
// primitives of the Linux build (platform/processor.h) over the models.
#include "platform/processor.h"

#include "platform/linux/hardware_ends.h"
#include "platform/sim/machine.h"

#include <cstdio>
#include <cstring>
#include <utility>

// Carries out the processor and port primitives on the machine that `sim` points to, which must be
// set before one runs. A primitive that can fault asks the model first: on success it steps over
// the instruction, on a fault sim_raise runs the trap handler and moves the instruction pointer
// itself. SIM_PROCESSOR hands the primitives out as a table, and the reset functions at the end
// put a machine into its starting state.
SimMachine* sim = nullptr;

namespace {
// The names point into the tables of profiles and processors, mostly.
bool same_name(const char* a, const char* b) {
    // Equal pointers settle it without strcmp, two null names included; a single null name must
    // not get as far as strcmp.
    return a == b || std::strcmp(a, b) == 0;
}
} // namespace

void sim_log(SimMachine& machine, std::string line) {
    // A failed write to standard error is only noted in trace_failed; the run goes on, and the
    // flag is not cleared here.
    if (machine.trace && std::fprintf(stderr, "trace: %s\n", line.c_str()) < 0) {
        machine.trace_failed = true;
    }
    if (machine.keep_log) {
        machine.log.push_back(std::move(line)); // the caller's temporary, not a copy
    }
}

// Compares the machine's registers, vectors, PCI functions and names. The time stamp counter, the
// log and the trace settings are left out, so machines that differ only there count as the same.
bool SimMachine::same_state(const SimMachine& o) const {
    for (int v = 0; v < 256; ++v) {
        if (!far_pointer_equal(vectors[v], o.vectors[v])) {
            return false;
        }
    }
    // Equal sizes are needed before the loop below may use one index for both lists. The order
    // counts too: the same functions listed differently do not match.
    if (pci.size() != o.pci.size()) {
        return false;
    }
    for (size_t i = 0; i < pci.size(); ++i) {
        const SimPciFunction& a = pci[i];
        const SimPciFunction& b = o.pci[i];
        if (a.bus != b.bus || a.device != b.device || a.function != b.function ||
            std::memcmp(a.config, b.config, sizeof a.config) != 0) {
            return false;
        }
    }
    return std::memcmp(cyrix_registers, o.cyrix_registers, sizeof cyrix_registers) == 0 &&
           same_name(profile, o.profile) && same_name(cpu, o.cpu) && msw == o.msw && cr0 == o.cr0 &&
           cr3 == o.cr3 && flags == o.flags && msrs == o.msrs && pic_mask == o.pic_mask &&
           cyrix_index == o.cyrix_index;
}

// ---- The primitives ----

static SimMachine& m() {
    return *sim;
}
static void step(uint8_t length) {
    sim_step(m(), length);
}

namespace sim_end {

uint16_t cpu_read_msw() {
    sim_log(m(), "smsw -> " + hex_text(m().msw, 4));
    step(3);
    return m().msw;
}

void cpu_cpuid(uint32_t leaf, CpuidRegisters& regs) {
    SimFault fault = sim_cpuid(m(), leaf, regs);
    if (fault == SIM_OK) {
        sim_log(m(), "cpuid " + hex_text(leaf, 8) + " -> eax=" + hex_text(regs.eax, 8) +
                         " ebx=" + hex_text(regs.ebx, 8) + " ecx=" + hex_text(regs.ecx, 8) +
                         " edx=" + hex_text(regs.edx, 8));
    } else {
        sim_log(m(), "cpuid " + hex_text(leaf, 8) + " faults");
        // CPUID is 2 bytes long, and sim_raise ends the run unless the handler resumes exactly
        // that far on. No step may follow, as the instruction pointer has already moved.
        sim_raise(m(), fault == SIM_UD ? 0x06 : 0x0D, 2);
        return;
    }
    step(2);
}

void cpu_rdmsr(uint32_t index, uint32_t& low, uint32_t& high) {
    // Starting from SIM_UD sends a processor without RDMSR to vector 06h; a SIM_GP from the model
    // goes to 0Dh.
    SimFault fault = SIM_UD;
    // The model fills locals, so that a fault leaves the caller's `low` and `high` as they were,
    // which processor.h promises.
    uint32_t l = 0, h = 0;
    if (sim_has_rdmsr(m())) {
        fault = sim_msr_read(m(), index, l, h);
    }
    if (fault != SIM_OK) {
        sim_log(m(), "rdmsr " + hex_text(index, 8) + " faults");
        sim_raise(m(), fault == SIM_UD ? 0x06 : 0x0D, 2);
        return;
    }
    low = l;
    high = h;
    // Asked first so that the strings are not built when nobody wants the line.
    if (sim_logging(m())) {
        sim_log(m(), "rdmsr " + hex_text(index, 8) + " -> low=" + hex_text(low, 8) +
                         " high=" + hex_text(high, 8));
    }
    step(2);
}

void cpu_wrmsr(uint32_t index, uint32_t low, uint32_t high) {
    SimFault fault = SIM_UD;
    bool injected = false;
    // Counts down once per WRMSR: from 3, the third write faults and the counter rests at 0, which
    // means off. The injected write does not reach sim_msr_write, so the register keeps its value.
    // This test comes before sim_has_rdmsr, so the count runs on any processor.
    if (m().inject_gp_at_wrmsr > 0 && --m().inject_gp_at_wrmsr == 0) {
        injected = true;
        fault = SIM_GP;
    } else if (sim_has_rdmsr(m())) {
        fault = sim_msr_write(m(), index, low, high);
    }
    // sim_raise may end the run with a longjmp: no string may be alive in
    // this frame when it is called, so the line is a temporary of sim_log's.
    const char* outcome = fault == SIM_OK ? "" : injected ? " faults (injected)" : " faults";
    sim_log(m(), "wrmsr " + hex_text(index, 8) + " low=" + hex_text(low, 8) +
                     " high=" + hex_text(high, 8) + outcome);
    if (fault != SIM_OK) {
        sim_raise(m(), fault == SIM_UD ? 0x06 : 0x0D, 2);
        return;
    }
    step(2);
}

uint32_t cpu_read_cr0() {
    sim_log(m(), "cr0 -> " + hex_text(m().cr0, 8));
    step(3);
    return m().cr0;
}

void cpu_write_cr0(uint32_t value) {
    // NW (bit 29) without CD (bit 30) is an invalid combination: MOV CR0
    // (0F 22 C0, 3 bytes) raises #GP and CR0 keeps its value.
    const uint32_t nw = 0x20000000, cd = 0x40000000;
    // 20000010h faults, while 60000010h, with both bits set, is accepted.
    if ((value & nw) != 0 && (value & cd) == 0) {
        sim_log(m(), "cr0 := " + hex_text(value, 8) + " faults");
        sim_raise(m(), 0x0D, 3);
        return;
    }
    sim_log(m(), "cr0 := " + hex_text(value, 8));
    m().cr0 = value;
    step(3);
}

uint32_t cpu_read_cr3() {
    sim_log(m(), "cr3 -> " + hex_text(m().cr3, 8));
    step(3);
    return m().cr3;
}

void cpu_write_cr3(uint32_t value) {
    sim_log(m(), "cr3 := " + hex_text(value, 8) + " (TLB flush)");
    m().cr3 = value;
    step(3);
}

void cpu_wbinvd() {
    sim_log(m(), "wbinvd");
    step(2);
}

void cpu_disable_interrupts() {
    sim_log(m(), "cli");
    m().flags = static_cast<uint16_t>(m().flags & ~FLAGS_INTERRUPT);
    step(1);
}

void cpu_enable_interrupts() {
    sim_log(m(), "sti");
    m().flags = static_cast<uint16_t>(m().flags | FLAGS_INTERRUPT);
    step(1);
}

// Leaves no log line, unlike the other primitives here.
uint16_t cpu_read_flags() {
    step(2);
    return m().flags;
}

uint16_t cpu_flags_after_compare() {
    uint16_t f = sim_flags_after_compare(m());
    sim_log(m(), "cmp ax,ax: flags " + hex_text(f, 4));
    step(4);
    return f;
}

uint16_t cpu_flags_after_divide(uint16_t dx, uint16_t ax, uint16_t divisor) {
    uint16_t f = sim_flags_after_divide(m(), dx, ax, divisor);
    sim_log(m(), "div: flags " + hex_text(f, 4));
    step(4);
    return f;
}

// An I/O port access takes its time on the ISA bus (SimBusModel).
void count_port_access() {
    // Nanoseconds times clock rate, divided by 10^9, gives core cycles: 1000 ns at 200000000 Hz
    // adds 200. The product, 2 * 10^11 here, no longer fits 32 bits, hence the cast before
    // multiplying; a fraction of a cycle is dropped.
    m().tsc += static_cast<uint64_t>(m().bus.port_access_ns) * m().bus.core_hz / 1000000000u;
}

uint8_t port_read(uint16_t port) {
    // The counter moves on before the model is asked, so sim_port_read sees the time after the
    // access.
    count_port_access();
    uint8_t value = sim_port_read(m(), port);
    sim_log(m(), "in " + hex_text(port, 2) + " -> " + hex_text(value, 2));
    step(2);
    return value;
}

void port_write(uint16_t port, uint8_t value) {
    count_port_access();
    // Logged before the model acts, so whatever sim_port_write logs itself comes after this line.
    sim_log(m(), "out " + hex_text(port, 2) + " := " + hex_text(value, 2));
    sim_port_write(m(), port, value);
    step(2);
}

} // namespace sim_end

// The processor.h primitives of this end, for platform/linux/hardware_ends.cpp.
extern const ProcessorEnd SIM_PROCESSOR;
// The extern declaration above gives this const object external linkage; without it the name would
// be local to this source. The initialisers must keep the order in which ProcessorEnd declares its
// members.
const ProcessorEnd SIM_PROCESSOR = {
    .read_msw = sim_end::cpu_read_msw,
    .cpuid = sim_end::cpu_cpuid,
    .rdmsr = sim_end::cpu_rdmsr,
    .wrmsr = sim_end::cpu_wrmsr,
    .read_cr0 = sim_end::cpu_read_cr0,
    .write_cr0 = sim_end::cpu_write_cr0,
    .read_cr3 = sim_end::cpu_read_cr3,
    .write_cr3 = sim_end::cpu_write_cr3,
    .wbinvd = sim_end::cpu_wbinvd,
    .disable_interrupts = sim_end::cpu_disable_interrupts,
    .enable_interrupts = sim_end::cpu_enable_interrupts,
    .read_flags = sim_end::cpu_read_flags,
    .flags_after_compare = sim_end::cpu_flags_after_compare,
    .flags_after_divide = sim_end::cpu_flags_after_divide,
    .port_read = sim_end::port_read,
    .port_write = sim_end::port_write,
};

// ---- Reset ----

void sim_reset(SimMachine& machine) {
    // Bit 0 is protection enable. Virtual 8086 mode exists only under protected mode, so SMSW has
    // to show it set there.
    machine.msw = sim_profile(machine).virtual_8086 ? 0x0001 : 0x0000;
    machine.cr0 = 0x00000010;
    machine.cr3 = 0;
    // Interrupts start enabled (0200h); bit 1 of FLAGS always reads as 1 on x86.
    machine.flags = 0x0202;
    // The BIOS's own handlers: F000h segment, one entry each.
    for (int v = 0; v < 256; ++v) {
        machine.vectors[v] = sim_reset_vector(v);
    }
    sim_reset_msrs(machine);
    sim_reset_processor(machine);
    sim_reset_pci(machine);
    sim_reset_video_bios(machine);
}

SimMachine sim_machine_at_reset(const std::string& profile, const std::string& cpu) {
    SimMachine machine;
    for (const SimProfile& p : sim_profiles()) {
        if (profile == p.name) {
            // Takes the table's own pointer, not the caller's string, which may be gone while the
            // machine lives on. A name that no entry has leaves the member as SimMachine
            // initialises it.
            machine.profile = p.name;
            break;
        }
    }
    for (const SimProcessorModel& model : sim_processor_models()) {
        if (cpu == model.name) {
            machine.cpu = model.name;
            break;
        }
    }
    // Has to follow both lookups, since the reset values depend on the profile chosen.
    sim_reset(machine);
    return machine;
}
