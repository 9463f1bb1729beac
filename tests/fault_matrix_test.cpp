// A protection fault injected at every hardware write of every command form
// in turn. Each time: the protection-fault message, status 3, and the machine
// exactly as the writes before the fault left it, with the failing write
// sequence undone as far as the processor allows: MTRRdefType as that
// sequence found it, the caches back on, vectors 06h and 0Dh and the
// interrupt flag as before. Nothing else changed.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/test_machine.h"

namespace {

struct MsrWrite {
    uint32_t index;
    uint64_t value;
};

bool parse_write(const std::string& line, MsrWrite& write) {
    unsigned index = 0, low = 0, high = 0;
    if (std::sscanf(line.c_str(), "wrmsr %x low=%x high=%x", &index, &low, &high) != 3) {
        return false;
    }
    write = {index, (static_cast<uint64_t>(high) << 32) | low};
    return true;
}

bool parse_def_type_read(const std::string& line, uint64_t& value) {
    unsigned low = 0, high = 0;
    if (std::sscanf(line.c_str(), "rdmsr 000002FF -> low=%x high=%x", &low, &high) != 2) {
        return false;
    }
    value = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

const char* const COMMANDS[] = {
    "V",           "V:UC",       "A0000,20000",      "0,A0000",
    "7F000,12000", "C0000,1",    "F8000,10000",      "80000,40000:WT",
    "E0000000,4M", "E0000000,0", "1/A0000,20000:UC", "3/0,0",
    "0,0",         "FRAME",      "FRAME,8M:WT",      "M",
    "Moff",
};

TEST(FaultMatrix, EveryWriteOfEveryCommandFaultsCleanly) {
    for (const char* command : COMMANDS) {
        SimMachine clean = fresh_machine();
        Outcome reference = run_params(clean, {command});
        ASSERT_EQ(reference.result.status, 0) << command;
        std::vector<std::string> writes = lines_starting_with(reference.log, "wrmsr");
        ASSERT_FALSE(writes.empty()) << command;

        for (size_t k = 1; k <= writes.size(); ++k) {
            SCOPED_TRACE(std::string(command) + ", fault at write " + std::to_string(k) + " of " +
                         std::to_string(writes.size()));
            SimMachine machine = fresh_machine();
            SimMachine expected = fresh_machine();
            machine.inject_gp_at_wrmsr = static_cast<int>(k);
            Outcome outcome = run_params(machine, {command});
            ASSERT_FALSE(outcome.result.crashed) << outcome.result.crash_message;
            EXPECT_EQ(outcome.result.status, 3);
            EXPECT_EQ(screen_row(outcome.model, 1), "Oh dear, Protection Fault");

            // The writes before the fault stand; MTRRdefType is back at what the
            // failing sequence read first.
            bool in_sequence = false;
            uint64_t def_type_found = 0;
            size_t seen = 0;
            for (const std::string& line : reference.log) {
                uint64_t value;
                if (parse_def_type_read(line, value)) {
                    in_sequence = true;
                    def_type_found = value;
                }
                MsrWrite write;
                if (parse_write(line, write)) {
                    if (++seen == k) {
                        break;
                    }
                    expected.msrs[write.index] = write.value;
                }
            }
            if (in_sequence) {
                expected.msrs[0x2FF] = def_type_found;
            }
            EXPECT_TRUE(machine.same_state(expected));
            for (const auto& [index, value] : expected.msrs) {
                EXPECT_EQ(machine.msrs[index], value) << "MSR " << std::hex << index;
            }
            EXPECT_EQ(machine.cr0, expected.cr0);
            EXPECT_EQ(machine.flags & FLAGS_INTERRUPT, expected.flags & FLAGS_INTERRUPT);
            EXPECT_TRUE(far_pointer_equal(machine.vectors[0x0D], expected.vectors[0x0D]));
            EXPECT_TRUE(far_pointer_equal(machine.vectors[0x06], expected.vectors[0x06]));
        }
    }
}

} // namespace
