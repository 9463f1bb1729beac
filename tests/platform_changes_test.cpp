// Memory type changes left to the platform, as on a running Linux machine
// whose kernel owns the MTRRs: the simulated machine with a stand-in for
// that kernel, which takes a range into its first free register and counts
// the references to each range. The program's own write sequence never
// runs, and every command the platform has no interface for, or would
// refuse, is refused first.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/linux/hardware_ends.h"
#include "platform/sim/machine.h"
#include "support/test_machine.h"

namespace {

std::vector<std::string> kernel_calls;
const char* kernel_refusal = nullptr;
std::map<uint8_t, uint16_t> kernel_counts; // a range not listed: 1 (set by its add)

bool kernel_changes() {
    return true;
}

const char* kernel_add(uint64_t base, uint64_t size, MemoryType type) {
    kernel_calls.push_back("add " + hex_text(static_cast<uint32_t>(base), 8) + " " +
                           hex_text(static_cast<uint32_t>(size), 8) + " " + std::to_string(type));
    if (kernel_refusal != nullptr) {
        return kernel_refusal;
    }
    for (uint32_t n = 0; n < 8; ++n) {
        uint64_t& mask = sim->msrs[0x201 + 2 * n];
        if ((mask & 0x800) == 0) {
            sim->msrs[0x200 + 2 * n] = base | type;
            mask = (0xFFFFFFFFFull & ~(size - 1)) | 0x800;
            kernel_counts[static_cast<uint8_t>(n)] = 1;
            return nullptr;
        }
    }
    return "No space left on device";
}

const char* kernel_remove(uint8_t index, uint16_t& still_held) {
    kernel_calls.push_back("remove " + std::to_string(index));
    auto counted = kernel_counts.try_emplace(index, 1).first;
    still_held = --counted->second;
    if (still_held == 0) {
        sim->msrs[0x201 + 2 * index] &= ~0x800ull;
    }
    return nullptr;
}

const MemoryTypeChangesEnd STAND_IN_KERNEL = {
    .changed_by_platform = kernel_changes,
    .add_variable_range = kernel_add,
    .remove_variable_range = kernel_remove,
};

HardwareEnd with_kernel() {
    HardwareEnd end = SIMULATED_MACHINE;
    end.memory_type_changes = &STAND_IN_KERNEL;
    return end;
}

struct KernelRun {
    Outcome outcome;
    std::vector<std::string> calls;
};

KernelRun run_with_kernel(SimMachine& machine, const std::vector<std::string>& params,
                          const char* refusal = nullptr) {
    static HardwareEnd end = with_kernel();
    kernel_calls.clear();
    kernel_refusal = refusal;
    RunSetup setup;
    setup.params = params;
    setup.end = &end;
    setup.redirected = true;
    KernelRun result{run(machine, setup), kernel_calls};
    kernel_refusal = nullptr;
    return result;
}

TEST(PlatformChanges, EachCommandIsHandedOnOrRefusedFirst) {
    struct Case {
        std::vector<std::string> params;
        int status;
        std::vector<std::string> calls;
    };
    // At reset range 0 holds 0..64 MB WB, range 1 is free.
    const Case cases[] = {
        {{"E0000000,4M"}, 0, {"add E0000000 00400000 1"}},
        {{"E0000000,4M:UC"}, 0, {"add E0000000 00400000 0"}},
        {{"FRAME,4M"}, 0, {"add E0000000 00400000 1"}},
        {{"4000000,64M:WB"}, 0, {"add 04000000 04000000 6"}},
        // Inside range 0 with UC, which combines with any; with the same
        // type, range 0 already holds it: nothing written.
        {{"1000000,16M:UC"}, 0, {"add 01000000 01000000 0"}},
        {{"1000000,16M:WB"}, 0, {}},
        {{"E0000000,4M", "E0000000,4M", "E0000000,2M", "FRAME"}, 0, {"add E0000000 00400000 1"}},
        // Around a range of the same type: the kernel replaces it.
        {{"E0000000,4M", "E0000000,8M"}, 0, {"add E0000000 00400000 1", "add E0000000 00800000 1"}},
        {{"0/0,0"}, 0, {"remove 0"}},
        // No interface: the fixed ranges, V, fast strings.
        {{"V"}, 14, {}},
        {{"V:UC"}, 14, {}},
        {{"A0000,20000"}, 14, {}},
        {{"M"}, 14, {}},
        {{"Moff"}, 14, {}},
        {{"2/E0000000,4M"}, 15, {}},
        {{"E0000000,3M"}, 16, {}},
        {{"E0000000,0"}, 16, {}},
        {{"E0100000,2M"}, 17, {}},
        {{"E0000000,4M:??"}, 4, {}},
        // Inside range 0 or around a new WC range, with a type that does not
        // combine (aligned ranges of 2^k bytes never overlap in part).
        {{"1000000,16M:WC"}, 18, {}},
        {{"E0000000,4M", "E0000000,8M:WB"}, 18, {"add E0000000 00400000 1"}},
        {{"3/0,0"}, 19, {}},
        {{"8/0,0"}, 1, {}},
        // A command after a refusal does not run.
        {{"V", "E0000000,4M"}, 14, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params[0]);
        SimMachine machine = fresh_machine();
        kernel_counts.clear();
        KernelRun r = run_with_kernel(machine, c.params);
        EXPECT_EQ(r.outcome.result.status, c.status) << r.outcome.stream;
        EXPECT_EQ(r.calls, c.calls);
        EXPECT_TRUE(lines_starting_with(r.outcome.log, "wrmsr").empty());
        EXPECT_TRUE(lines_starting_with(r.outcome.log, "cr0 :=").empty());
    }
}

// Range 2 of the machine at reset set to `base` and `mask` (the valid bit
// added), before the commands run.
struct WithRange2 {
    uint64_t base, mask;
    std::vector<std::string> params;
    int status;
    std::vector<std::string> calls;
    std::vector<std::string> notices;
};

void expect_with_range_2(const WithRange2& c, const char* cpu = "ppro",
                         const char* profile = "natoma") {
    SCOPED_TRACE(c.params[0]);
    SimMachine machine = fresh_machine(profile, cpu);
    if (c.mask != 0) {
        machine.msrs[0x204] = c.base;
        machine.msrs[0x205] = c.mask | 0x800;
    }
    kernel_counts.clear();
    KernelRun r = run_with_kernel(machine, c.params);
    EXPECT_EQ(r.outcome.result.status, c.status) << r.outcome.stream;
    EXPECT_EQ(r.calls, c.calls);
    EXPECT_EQ(r.outcome.result.notices, c.notices);
}

TEST(PlatformChanges, OverlapsByTheKernelsRuleForMasksThatAreNotContiguous) {
    // The kernel fills a mask with ones above its highest set bit and takes
    // the complement for the size, with the base as the register holds it:
    // mask F_FFEF0000 (bit 20 clear) at 40000000 is 40000000..4010FFFF to it.
    const uint64_t HOLE = 0xFFFEF0000ull;
    const WithRange2 cases[] = {
        {0x40000006,
         HOLE,
         {"40000000,1M:WB"},
         0,
         {},
         {"40000000..400FFFFF (WB): variable range 2 (WB) already holds it, nothing written"}},
        {0x40000006, HOLE, {"40100000,1M:WC"}, 18, {}, {}},
        {0x40000006, HOLE, {"40000000,2M:UC"}, 0, {"add 40000000 00200000 0"}, {}},
        // Enclosing it at the same base with the same type: the kernel
        // replaces it.
        {0x40000006, HOLE, {"40000000,16M:WB"}, 0, {"add 40000000 01000000 6"}, {}},
        {0x40000006, HOLE, {"40000000,16M:WC"}, 18, {}, {}},
        // A base with bits below its mask: 40080000..4017FFFF to the kernel,
        // which takes the new range; the processor matches 40000000..400FFFFF
        // (base AND mask), where WC over WB is undefined.
        {0x40080006, 0xFFFF00000ull, {"40000000,512K:WC"}, 9, {}, {}},
        {0x40080006, 0xFFFF00000ull, {"40000000,512K:UC"}, 0, {"add 40000000 00080000 0"}, {}},
    };
    for (const WithRange2& c : cases) {
        expect_with_range_2(c);
    }
}

TEST(PlatformChanges, NoticesNameTheRangeThatHoldsOrCoversTheNewOne) {
    const uint64_t UC_2G = 0xF80000000ull; // 80000000..FFFFFFFF
    const WithRange2 cases[] = {
        {0x80000000,
         UC_2G,
         {"E0000000,4M"},
         0,
         {"add E0000000 00400000 1"},
         {"E0000000..E03FFFFF (variable range 1, WC) stays UC: variable range 2 (UC) covers "
          "it"}},
        {0x80000000,
         UC_2G,
         {"FRAME"},
         0,
         {"add E0000000 00400000 1"},
         {"E0000000..E03FFFFF (variable range 1, WC) stays UC: variable range 2 (UC) covers "
          "it"}},
        {0x80000000,
         UC_2G,
         {"80000000,256M:UC"},
         0,
         {},
         {"80000000..8FFFFFFF (UC): variable range 2 (UC) already holds it, nothing written"}},
        {0,
         0,
         {"E0000000,4M", "E0000000,4M:WC"},
         0,
         {"add E0000000 00400000 1"},
         {"E0000000..E03FFFFF (WC): variable range 1 (WC) already holds it, nothing written"}},
        {0, 0, {"E0000000,4M"}, 0, {"add E0000000 00400000 1"}, {}},
    };
    for (const WithRange2& c : cases) {
        expect_with_range_2(c);
    }
}

TEST(PlatformChanges, ErrataAreRefusedBeforeTheKernelIsAsked) {
    struct Case {
        const char* cpu;
        const char* profile;
        WithRange2 run;
    };
    const Case cases[] = {
        {"ppro-sa1", "natoma", {0, 0, {"E0200000,2M"}, 11, {}, {}}},
        {"ppro-sa1", "natoma", {0, 0, {"70000000,256K"}, 12, {}, {}}},
        {"ppro-sa1", "natoma", {0, 0, {"70000000,256K:WB"}, 12, {}, {}}},
        {"ppro-sa1", "natoma", {0, 0, {"70000000,256K:UC"}, 0, {"add 70000000 00040000 0"}, {}}},
        {"ppro", "natoma", {0, 0, {"E0200000,2M"}, 0, {"add E0200000 00200000 1"}, {}}},
        {"pentium2", "natoma", {0, 0, {"E0200000,2M"}, 0, {"add E0200000 00200000 1"}, {}}},
        {"ppro", "450nx", {0, 0, {"E0000000,4M"}, 13, {}, {}}},
        {"ppro", "450nx", {0, 0, {"FRAME,4M"}, 13, {}, {}}},
        {"ppro", "serverworks-le", {0, 0, {"E0000000,4M"}, 13, {}, {}}},
        {"ppro", "450nx", {0, 0, {"E0000000,4M:UC"}, 0, {"add E0000000 00400000 0"}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cpu) + " " + c.profile);
        expect_with_range_2(c.run, c.cpu, c.profile);
    }
}

TEST(PlatformChanges, SwitchingOffARangeThatOthersHoldTooIsError22) {
    for (bool german : {false, true}) {
        SimMachine machine = fresh_machine();
        kernel_counts.clear();
        ASSERT_EQ(run_with_kernel(machine, {"E0000000,4M"}).outcome.result.status, 0);
        kernel_counts[1] = 3; // a driver and the X server hold it too
        static HardwareEnd end = with_kernel();
        RunSetup setup;
        setup.params = {"1/0,0", "Z"};
        setup.end = &end;
        setup.country = german ? 49 : 1;
        kernel_calls.clear();
        Outcome outcome = run(machine, setup);
        EXPECT_EQ(outcome.result.status, 22);
        EXPECT_NE(outcome.screen.find(german ? "Variabler Bereich 1 bleibt belegt (Zähler 2): ein "
                                               "Verweis entfernt"
                                             : "Variable range 1 is still held (count 2): one "
                                               "reference dropped"),
                  std::string::npos)
            << outcome.screen;
        // One reference dropped, once: the command after it does not run.
        EXPECT_EQ(kernel_calls, std::vector<std::string>{"remove 1"});
        EXPECT_EQ(machine.msrs[0x203] & 0x800, 0x800u);
    }
    // The last reference switches it off.
    SimMachine machine = fresh_machine();
    kernel_counts.clear();
    KernelRun r = run_with_kernel(machine, {"E0000000,4M", "1/0,0"});
    EXPECT_EQ(r.outcome.result.status, 0);
    EXPECT_EQ(machine.msrs[0x203] & 0x800, 0u);
}

TEST(PlatformChanges, RefusalsSayWhy) {
    struct Case {
        std::string command;
        const char* refusal; // the stand-in kernel's answer
        std::string english, german;
    };
    const Case cases[] = {
        {"V", nullptr, "No operating system interface for V, M and below 1 MB: refused",
         "Keine Schnittstelle des Betriebssystems für V, M und unter 1 MB: abgelehnt"},
        {"1/E0000000,4M", nullptr, "The operating system chooses the variable range: leave out n/",
         "Den variablen Bereich wählt das Betriebssystem: n/ weglassen"},
        {"1000000,16M:WC", nullptr,
         "Overlaps variable range 0 (WB): only nested ranges of types that combine",
         "Überschneidet variablen Bereich 0 (WB): nur verschachtelt und verträglich"},
        {"5/0,0", nullptr, "Variable range 5 is not in use",
         "Variabler Bereich 5 ist nicht belegt"},
        {"E0000000,4M", "Device or resource busy",
         "Refused by the operating system: Device or resource busy",
         "Vom Betriebssystem abgelehnt: Device or resource busy"},
    };
    for (const Case& c : cases) {
        for (bool german : {false, true}) {
            SCOPED_TRACE(c.command + (german ? " de" : " en"));
            SimMachine machine = fresh_machine();
            SimMachine before = machine;
            static HardwareEnd end = with_kernel();
            kernel_refusal = c.refusal;
            RunSetup setup;
            setup.params = {c.command};
            setup.end = &end;
            setup.country = german ? 49 : 1;
            Outcome outcome = run(machine, setup);
            kernel_refusal = nullptr;
            EXPECT_NE(outcome.result.status, 0);
            EXPECT_NE(outcome.screen.find(german ? c.german : c.english), std::string::npos)
                << outcome.screen;
            EXPECT_TRUE(machine.same_state(before));
        }
    }
}

TEST(PlatformChanges, TheScreenShowsWhereTheRangeWent) {
    SimMachine machine = fresh_machine();
    KernelRun r = run_with_kernel(machine, {"E0000000,4M", "Z"});
    EXPECT_EQ(r.outcome.result.status, 0);
    EXPECT_NE(r.outcome.stream.find("1:E0000000..E03FFFFF: WC 3584 MB ..  3588 MB"),
              std::string::npos)
        << r.outcome.stream;
    r = run_with_kernel(machine, {"1/0,0", "Z"});
    EXPECT_EQ(r.calls, std::vector<std::string>{"remove 1"});
    EXPECT_EQ(r.outcome.stream.find("1:E0000000"), std::string::npos);
}

TEST(PlatformChanges, AnyProcessorWithMtrrsIsServed) {
    struct Case {
        const char* cpu;
        int status_by_platform, status_by_program;
    };
    const Case cases[] = {
        {"ppro", 0, 0},
        {"pentium2", 0, 0},
        // Family 15, with MTRRs in CPUID: it passes the check, and the first
        // MTRR read faults, as the simulated Pentium 4 has none modelled.
        {"pentium4", 2, 6},
        {"pentium", 6, 6}, // no MTRRs (CPUID 1 EDX bit 12 clear)
        {"k6", 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpu);
        SimMachine machine = fresh_machine("natoma", c.cpu);
        EXPECT_EQ(run_with_kernel(machine, {"Z"}).outcome.result.status, c.status_by_platform);
        SimMachine again = fresh_machine("natoma", c.cpu);
        EXPECT_EQ(run_params(again, {"Z"}).result.status, c.status_by_program);
    }
}

} // namespace
