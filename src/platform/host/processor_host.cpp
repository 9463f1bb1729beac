// The host end's processor (platform/processor.h): the PC memtap runs on,
// under a running Linux kernel. CPUID is the instruction itself. RDMSR is
// processor 0's register through the msr module (/dev/cpu/0/msr); the
// kernel answers a register the processor refuses with EIO, which reaches
// the program as the #GP the processor raised. The rest needs privilege
// level 0, which user space does not have, and the kernel owns all of it:
// WRMSR is refused as a #GP (the program's own write sequence never runs
// here: platform/memory_type_changes.h), CR0, CR3, WBINVD, CLI and STI act
// on nothing, and ports read FFh (nothing answers) and take no writes.
#include "platform/processor.h"

#include <cstdio>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "platform/host/host_machine.h"
#include "platform/host/msr_device.h"
#include "platform/linux/hardware_ends.h"
#include "platform/linux/hex_text.h"

namespace {

bool trace_on = false;
bool trace_write_failed = false;
std::function<void(uint32_t, CpuidRegisters&)> cpuid_for_tests;
MsrDevice processor_0;
uint16_t flags = 0x0202;

} // namespace

void host_trace(const std::string& line) {
    if (trace_on && std::fprintf(stderr, "trace: %s\n", line.c_str()) < 0) {
        trace_write_failed = true;
    }
}

bool host_tracing() {
    return trace_on;
}

bool host_trace_failed() {
    return trace_write_failed;
}

void host_msr_reset() {
    host_msr_close(processor_0);
}

void host_reset(bool trace) {
    trace_on = trace;
    trace_write_failed = false;
    flags = 0x0202;
    host_msr_reset();
    host_reset_vectors();
    host_pci_reset();
}

void host_close() {
    host_write_timing_close();
    host_msr_reset();
    host_pci_reset();
}

void host_set_cpuid_for_tests(std::function<void(uint32_t, CpuidRegisters&)> answer) {
    cpuid_for_tests = std::move(answer);
}

bool host_is_x86() {
#if defined(__i386__) || defined(__x86_64__)
    return true;
#else
    return static_cast<bool>(cpuid_for_tests);
#endif
}

bool host_cpuid(uint32_t leaf, CpuidRegisters& regs) {
    if (cpuid_for_tests) {
        cpuid_for_tests(leaf, regs);
        return true;
    }
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(leaf, 0, eax, ebx, ecx, edx);
    regs = {eax, ebx, edx, ecx};
    return true;
#else
    regs = {0, 0, 0, 0};
    return false;
#endif
}

namespace host_end {

uint16_t cpu_read_msw() {
    // The virtual-8086 check asks whether the program reaches the registers:
    // it does, through the kernel, or the run would not have started.
    host_trace("smsw -> 0000");
    return 0;
}

void cpu_cpuid(uint32_t leaf, CpuidRegisters& regs) {
    if (!host_cpuid(leaf, regs)) {
        host_trace("cpuid " + hex_text(leaf, 8) + " faults");
        host_raise(0x06, 2);
        return;
    }
    if (trace_on) {
        host_trace("cpuid " + hex_text(leaf, 8) + " -> eax=" + hex_text(regs.eax, 8) +
                   " ebx=" + hex_text(regs.ebx, 8) + " ecx=" + hex_text(regs.ecx, 8) +
                   " edx=" + hex_text(regs.edx, 8));
    }
}

void cpu_rdmsr(uint32_t index, uint32_t& low, uint32_t& high) {
    uint64_t value = 0;
    int error = 0;
    if ((processor_0.fd >= 0 || host_msr_open(0, processor_0)) &&
        host_msr_read(processor_0, index, value, error) == MsrRead::Value) {
        low = static_cast<uint32_t>(value);
        high = static_cast<uint32_t>(value >> 32);
        if (trace_on) {
            host_trace("rdmsr " + hex_text(index, 8) + " -> low=" + hex_text(low, 8) +
                       " high=" + hex_text(high, 8));
        }
        return;
    }
    host_trace("rdmsr " + hex_text(index, 8) + " faults");
    host_raise(0x0D, 2);
}

void cpu_wrmsr(uint32_t index, uint32_t low, uint32_t high) {
    host_trace("wrmsr " + hex_text(index, 8) + " low=" + hex_text(low, 8) +
               " high=" + hex_text(high, 8) + " refused (the kernel owns the registers)");
    host_raise(0x0D, 2);
}

uint32_t cpu_read_cr0() {
    return 0;
}
void cpu_write_cr0(uint32_t) {}
uint32_t cpu_read_cr3() {
    return 0;
}
void cpu_write_cr3(uint32_t) {}
void cpu_wbinvd() {}

void cpu_disable_interrupts() {
    flags = static_cast<uint16_t>(flags & ~FLAGS_INTERRUPT);
}

void cpu_enable_interrupts() {
    flags = static_cast<uint16_t>(flags | FLAGS_INTERRUPT);
}

uint16_t cpu_read_flags() {
    return flags;
}

// ZF and PF set, as CMP AX,AX leaves them; a division changes them, as on
// every processor but a Cyrix one.
uint16_t cpu_flags_after_compare() {
    return 0x0046;
}
uint16_t cpu_flags_after_divide(uint16_t, uint16_t, uint16_t) {
    return 0x0002;
}

uint8_t port_read(uint16_t port) {
    host_trace("in " + hex_text(port, 2) + " -> FF (no port access on the host)");
    return 0xFF;
}
void port_write(uint16_t port, uint8_t value) {
    host_trace("out " + hex_text(port, 2) + " := " + hex_text(value, 2) +
               " not done (no port access)");
}

} // namespace host_end

extern const ProcessorEnd HOST_PROCESSOR;
const ProcessorEnd HOST_PROCESSOR = {
    .read_msw = host_end::cpu_read_msw,
    .cpuid = host_end::cpu_cpuid,
    .rdmsr = host_end::cpu_rdmsr,
    .wrmsr = host_end::cpu_wrmsr,
    .read_cr0 = host_end::cpu_read_cr0,
    .write_cr0 = host_end::cpu_write_cr0,
    .read_cr3 = host_end::cpu_read_cr3,
    .write_cr3 = host_end::cpu_write_cr3,
    .wbinvd = host_end::cpu_wbinvd,
    .disable_interrupts = host_end::cpu_disable_interrupts,
    .enable_interrupts = host_end::cpu_enable_interrupts,
    .read_flags = host_end::cpu_read_flags,
    .flags_after_compare = host_end::cpu_flags_after_compare,
    .flags_after_divide = host_end::cpu_flags_after_divide,
    .port_read = host_end::port_read,
    .port_write = host_end::port_write,
};
