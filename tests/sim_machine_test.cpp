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

TEST(SimMachine, AFaultWithoutMemtapsHandlerCrashesTheMachine) {
    // The crash leaves every frame of the run at once (a longjmp); under the
    // sanitizers a frame it jumps over that held an object with a destructor
    // shows as a leak.
    struct Case {
        const char* name;
        void (*body)();
        const char* fault_line;
    };
    const Case cases[] = {
        {"WRMSR", [] { cpu_wrmsr(0x1000, 0x12345678, 0x9ABCDEF0); },
         "wrmsr 00001000 low=12345678 high=9ABCDEF0 faults"},
        {"RDMSR",
         [] {
             uint32_t low = 0, high = 0;
             cpu_rdmsr(0x1000, low, high);
         },
         "rdmsr 00001000 faults"},
        {"MOV CR0", [] { cpu_write_cr0(0x20000010); }, "cr0 := 20000010 faults"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMachine machine = fresh_machine();
        SimMachine before = machine;
        Outcome outcome = run_body(machine, c.body);
        EXPECT_TRUE(outcome.result.crashed);
        EXPECT_EQ(outcome.result.status, 70);
        EXPECT_NE(outcome.result.crash_message.find("not a handler of memtap"), std::string::npos)
            << outcome.result.crash_message;
        EXPECT_EQ(outcome.log,
                  (std::vector<std::string>{c.fault_line, "#GP -> vector 0D F000:E034"}));
        EXPECT_TRUE(machine.same_state(before));
    }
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

// The MSR table keeps the registers in ascending order whatever the order
// they come in (the state file lists them so), and acts as a map.
TEST(SimMachine, MsrTableIsOrderedAndActsAsAMap) {
    SimMsrs msrs;
    for (uint32_t index : {0x2FFu, 0x10u, 0x1000u, 0x200u, 0xFEu}) {
        msrs[index] = index + 1;
    }
    msrs[0x200] = 7; // an existing register is not added again
    std::vector<uint32_t> order;
    for (const auto& [index, value] : msrs) {
        order.push_back(index);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{0x10, 0xFE, 0x200, 0x2FF, 0x1000}));
    EXPECT_EQ(msrs.at(0x200), 7u);
    EXPECT_EQ(msrs.count(0x201), 0u);
    EXPECT_EQ(msrs.find(0x201), msrs.end());
    SimMsrs copy = msrs;
    EXPECT_TRUE(copy == msrs);
    copy.erase(0xFE);
    EXPECT_FALSE(copy == msrs);
    EXPECT_EQ(copy.size(), 4u);
    EXPECT_EQ(copy.find(0x2FF)->value, 0x300u);
    EXPECT_THROW(copy.at(0xFE), std::out_of_range);
}

} // namespace
