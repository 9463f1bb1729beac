// What the host end's files share during a run on the PC memtap runs on:
// the trace, the delivery of a refused access as the processor's fault, and
// the stand-in for CPUID that only tests set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/processor.h"

// Before each run: the trace on or off, the vectors at their start, processor
// 0's register file closed and the PCI functions read again.
void host_reset(bool trace);
// After each run: every file the end opened closed.
void host_close();
// A line of the trace ("trace: LINE" on standard error), as the simulated
// machine writes it.
void host_trace(const std::string& line);
bool host_tracing();
// A line of the trace could not be written.
bool host_trace_failed();

// The processor's exception on `vector` for an instruction of `length`
// bytes, delivered to the handler the program put there. A fault with no
// handler of the program ends the run (status 70): the instruction would
// have gone unguarded on the hardware.
void host_raise(uint8_t vector, uint8_t length);

// Tests only: CPUID answered by `answer` instead of the instruction (empty:
// the instruction again).
void host_set_cpuid_for_tests(std::function<void(uint32_t leaf, CpuidRegisters& regs)> answer);
// CPUID, by the instruction or the tests' stand-in; false on a machine that
// is not x86.
bool host_cpuid(uint32_t leaf, CpuidRegisters& regs);
// Whether this build runs on an x86 processor at all.
bool host_is_x86();

// The program's vectors at their start (interrupts_host.cpp).
void host_reset_vectors();
// W's block unmapped and its file closed (write_timing_host.cpp).
void host_write_timing_close();
// The PCI functions read again at the next access (pci_bios_host.cpp).
void host_pci_reset();
// Processor 0's register file closed (processor_host.cpp).
void host_msr_reset();
