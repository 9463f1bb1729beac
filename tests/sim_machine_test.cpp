// The simulated processor's own rules, where memtap's correctness depends on
// them being as strict as the real part.
#include <gtest/gtest.h>

#include "platform/processor.h"
#include "support/test_machine.h"

namespace {

TEST(SimMachine, NotWriteThroughWithoutCacheDisableIsAProtectionFault) {
    // With no handler of memtap's on vector 0Dh the fault is a crash, and CR0
    // keeps its value.
    SimMachine machine = fresh_machine();
    machine.cr0 = 0x60000010; // CD and NW, as a BIOS may leave them
    Outcome outcome = run_body(machine, [] { cpu_write_cr0(0x20000010); });
    EXPECT_TRUE(outcome.result.crashed);
    EXPECT_EQ(outcome.result.status, 70);
    EXPECT_EQ(machine.cr0, 0x60000010u);

    Outcome valid = run_body(machine, [] { cpu_write_cr0(0x00000010); });
    EXPECT_FALSE(valid.result.crashed) << valid.result.crash_message;
    EXPECT_EQ(machine.cr0, 0x00000010u);
}

TEST(SimMachine, MemtapWritesMtrrsOnAMachineWithTheCachesOff) {
    SimMachine machine = fresh_machine();
    machine.cr0 = 0x60000010;
    for (const char* command : {"V", "E0000000,4M", "A0000,20000:UC", "V:??"}) {
        Outcome outcome = run_params(machine, {command});
        EXPECT_FALSE(outcome.result.crashed) << command << ": " << outcome.result.crash_message;
        EXPECT_EQ(machine.cr0, 0x60000010u) << command;
    }
}

} // namespace
