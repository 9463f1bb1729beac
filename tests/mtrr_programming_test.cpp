// Guarded MSR access and MTRR programming on the simulated Pentium Pro: the
// exact access sequences, the register contents, and the state after faults.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mtrr/msr_access.h"
#include "mtrr/programming.h"
#include "platform/errors.h"
#include "support/test_machine.h"

namespace {

using Log = std::vector<std::string>;

const std::string BIOS_GP = "F000:E034"; // the reset machine's vector 0Dh
const std::string TRAP = "0FFF:0DD0";    // memtap's entry for vector 0Dh

std::string hex8(uint32_t v) {
    return hex_text(v, 8);
}

// Takes the low half first, as write_msr does. The logs are compared as whole strings, so this
// text must match the simulator's log character for character.
std::string wrmsr_line(uint32_t msr, uint32_t low, uint32_t high) {
    return "wrmsr " + hex8(msr) + " low=" + hex8(low) + " high=" + hex8(high);
}

std::string rdmsr_line(uint32_t msr, uint32_t low, uint32_t high) {
    return "rdmsr " + hex8(msr) + " -> low=" + hex8(low) + " high=" + hex8(high);
}

// Holds for a caller with interrupts on. The old vector is read first, and CLI comes before the
// vector changes, so no interrupt can arrive while it is being replaced.
Log install_lines() {
    return {"get vector 0D -> " + BIOS_GP, "cli", "set vector 0D := " + TRAP};
}
// The reverse order: interrupts come back on after the BIOS vector is in place again. A caller
// that had them off gets no "sti" line, so these lines do not fit that case.
Log remove_lines() {
    return {"set vector 0D := " + BIOS_GP, "sti"};
}

void append(Log& log, const Log& more) {
    log.insert(log.end(), more.begin(), more.end());
}

// The guarded read: trap installed around one RDMSR.
Log guarded_read(uint32_t msr, uint64_t value) {
    Log log = install_lines();
    // RDMSR returns two 32-bit halves; FFC000800h is logged as low=FC000800 high=0000000F.
    log.push_back(
        rdmsr_line(msr, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)));
    append(log, remove_lines());
    return log;
}

// The thirteen steps of one MTRR write, with MTRRdefType found as `def`
// and CR0 as `cr0` (interrupts enabled by the caller).
Log write_sequence(uint32_t msr, uint64_t value, uint32_t def = 0xC00, uint32_t cr0 = 0x10) {
    // The old MTRRdefType is read under a trap of its own, which is removed again before the one
    // around the writes goes in. Each sequence therefore logs two install and remove pairs.
    Log log = guarded_read(0x2FF, def);
    append(log, install_lines());
    // Bit 30 of CR0 (CD) is set before WBINVD, so the caches cannot fill again after the flush.
    // CR3 is reloaded before and after the change to drop old TLB entries. Of the three WRMSRs,
    // the first clears E and FE and the last sets both: def 806h gives 006h, then C06h. Tests that
    // inject a fault count on these three writes per sequence.
    append(log,
           {"cr0 -> " + hex8(cr0), "cr0 := " + hex8(cr0 | 0x40000000), "wbinvd", "cr3 -> 00000000",
            "cr3 := 00000000 (TLB flush)", wrmsr_line(0x2FF, def & ~0xC00u, 0),
            wrmsr_line(msr, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)),
            wrmsr_line(0x2FF, def | 0xC00, 0), "cr3 -> 00000000", "cr3 := 00000000 (TLB flush)",
            "cr0 := " + hex8(cr0)});
    append(log, remove_lines());
    return log;
}

// The multiplication copies the type into all eight bytes without a carry: 5 gives
// 0505050505050505h.
uint64_t bytes(uint8_t type) {
    return type * 0x0101010101010101ull;
}

// The MSRs whose value differs between two machines.
std::map<uint32_t, uint64_t> changed_msrs(const SimMachine& before, const SimMachine& after) {
    // Walks the registers of the second machine; at() throws if the first lacks one of them, so
    // both must come from the same profile.
    std::map<uint32_t, uint64_t> changed;
    for (const auto& [msr, value] : after.msrs) {
        if (before.msrs.at(msr) != value) {
            changed[msr] = value;
        }
    }
    return changed;
}

// Matches by prefix, so "sti" or "rdmsr 00000259" counts lines whatever follows.
size_t count_lines(const Log& log, const std::string& prefix) {
    return lines_starting_with(log, prefix).size();
}

} // namespace

// ---- Guarded access ----

TEST(MsrAccess, ReadGivesTheValueInsideTheTrapAndRestoresVectorAndInterrupts) {
    SimMachine machine = fresh_machine();
    uint32_t low = 0, high = 0;
    // The body runs as a program would, so a fault ends it with an exit status that the test can
    // read.
    Outcome outcome = run_body(machine, [&] { read_msr(0x201, low, high); });
    EXPECT_EQ(outcome.result.status, 0);
    // FFC000800h, the reset mask of range 0, split into its two halves.
    EXPECT_EQ(low, 0xFC000800u);
    EXPECT_EQ(high, 0xFu);
    EXPECT_EQ(outcome.log, guarded_read(0x201, 0xFFC000800ull));
    // The flag has to be clear afterwards, or a later access could take an old fault for its own.
    EXPECT_EQ(gp_fault_flag, 0);
    EXPECT_EQ(machine.flags & FLAGS_INTERRUPT, FLAGS_INTERRUPT);
}

TEST(MsrAccess, ReadFaultGivesVectorBackThenReportsReadFault) {
    SimMachine machine = fresh_machine();
    uint32_t low = 0, high = 0;
    // 210h does not exist in this profile, so RDMSR itself faults.
    Outcome outcome = run_body(machine, [&] { read_msr(0x210, low, high); });
    EXPECT_FALSE(outcome.result.crashed) << outcome.result.crash_message;
    EXPECT_EQ(outcome.result.status, MSR_READ_FAULT);
    // The lines that restore the vector and interrupts come after the fault as well: the program
    // is about to end, and a vector still pointing into it would lead into memory it no longer
    // owns.
    Log expected = install_lines();
    append(expected, {"rdmsr 00000210 faults", "#GP -> vector 0D " + TRAP});
    append(expected, remove_lines());
    EXPECT_EQ(outcome.log, expected);
    EXPECT_EQ(machine.vectors[0x0D].segment, 0xF000);
    EXPECT_EQ(machine.flags & FLAGS_INTERRUPT, FLAGS_INTERRUPT);
    EXPECT_NE(outcome.screen.find("Oh dear, Protection Fault"), std::string::npos);
}

TEST(MsrAccess, InterruptsOffBeforeStayOff) {
    SimMachine machine = fresh_machine();
    // Interrupt flag clear; bit 1 is the flags bit that always reads as 1.
    machine.flags = 0x0002;
    uint32_t low = 0, high = 0;
    Outcome outcome = run_body(machine, [&] {
        // Three different paths that install the trap: a plain read, the fast string write and the
        // full MTRR sequence. None of them may turn interrupts on by itself.
        read_msr(0x2FF, low, high);
        set_fast_strings(false);
        write_mtrr(0x259, 0, 0);
    });
    EXPECT_EQ(outcome.result.status, 0);
    EXPECT_EQ(count_lines(outcome.log, "sti"), 0u);
    EXPECT_EQ(machine.flags & FLAGS_INTERRUPT, 0);
}

TEST(MsrAccess, WriteFaultsReportWriteFaultWithTheVectorBack) {
    struct Case {
        uint32_t msr, low, high;
    };
    // Read-only MTRRcap, type 2 and 3 in a fixed range and a base, a range
    // the Pentium Pro does not have.
    const Case cases[] = {{0xFE, 0x508, 0},       {0x250, 0x02020202, 0x02020202},
                          {0x26F, 0, 0x03000000}, {0x200, 0x00000003, 0},
                          {0x210, 0xE0000000, 0}, {0x1234, 0, 0}};
    // Six ways to be refused, each on a new machine, because the first fault ends the program.
    for (const Case& c : cases) {
        SCOPED_TRACE(hex8(c.msr));
        SimMachine machine = fresh_machine();
        SimMachine before = machine;
        Outcome outcome = run_body(machine, [&] { write_msr(c.msr, c.low, c.high); });
        EXPECT_FALSE(outcome.result.crashed) << outcome.result.crash_message;
        EXPECT_EQ(outcome.result.status, MSR_WRITE_FAULT);
        // Compared with the copy taken before the run, so a register, vector or flag left changed
        // by the error path would show up.
        EXPECT_TRUE(machine.same_state(before));
        EXPECT_NE(outcome.screen.find("Oh dear, Protection Fault"), std::string::npos);
    }
}

// ---- write_mtrr ----

TEST(WriteMtrr, RunsTheThirteenStepsInOrder) {
    SimMachine machine = fresh_machine();
    Outcome outcome = run_body(machine, [] { set_vga_area(1); });
    // The log is one bare write sequence, with no read of 259h in front: the area fills the whole
    // register, so its old value is not needed.
    EXPECT_EQ(outcome.log, write_sequence(0x259, bytes(1)));
    EXPECT_EQ(machine.msrs[0x259], bytes(1));
    EXPECT_EQ(machine.msrs[0x2FF], 0xC00u);
    EXPECT_EQ(machine.cr0, 0x10u);
    EXPECT_EQ(machine.vectors[0x0D].segment, 0xF000);
    EXPECT_EQ(machine.flags & FLAGS_INTERRUPT, FLAGS_INTERRUPT);
}

TEST(WriteMtrr, SetsBothEnableBitsKeepsTheRestAndDisablesTheCachesWhateverCr0Holds) {
    // MTRRs found off, default type WB: E and FE end set whatever they were.
    // CD found set, alone or with NW as at reset: the write runs with the
    // caches off too, and CR0 ends as found. NW is never set without CD,
    // which would make MOV CR0 fault.
    for (uint32_t cr0 : {0x40000010u, 0x60000010u}) {
        SCOPED_TRACE(hex8(cr0));
        SimMachine machine = fresh_machine();
        // E and FE are both clear here, so the first WRMSR of the sequence writes 006h back
        // unchanged and the last writes C06h.
        machine.msrs[0x2FF] = 0x006;
        machine.cr0 = cr0;
        Outcome outcome = run_body(machine, [] { write_mtrr(0x250, 0, 0); });
        EXPECT_EQ(outcome.log, write_sequence(0x250, 0, 0x006, cr0));
        // With CD already set, setting it gives the same value, so the step that disables the
        // caches and the step that restores CR0 log the same line. One line would mean that a step
        // was skipped.
        EXPECT_EQ(count_lines(outcome.log, "cr0 := " + hex8(cr0)), 2u);
        EXPECT_EQ(machine.msrs[0x2FF], 0xC06u);
        EXPECT_EQ(machine.cr0, cr0);
    }
}

TEST(WriteMtrr, FaultAtEachWriteLeavesTheMachineAsTheSequenceFoundIt) {
    // Write 1 turns the MTRRs off, 2 is the register, 3 turns them on.
    for (uint32_t cr0 : {0x10u, 0x60000010u}) {
        // The simulator counts WRMSRs from 1, and one sequence has three of them.
        for (int write = 1; write <= 3; ++write) {
            SCOPED_TRACE("cr0 " + hex8(cr0) + ", fault at write " + std::to_string(write));
            SimMachine machine = fresh_machine();
            machine.msrs[0x2FF] = 0x806; // E set, FE clear, default WB
            machine.cr0 = cr0;
            SimMachine before = machine;
            // Recovery puts back MTRRdefType and CR0 but not the target register. When the third
            // write faults, 259h already holds its new value, so the expected state has to include
            // it.
            if (write == 3) {
                before.msrs[0x259] = bytes(1); // the register itself was written
            }
            machine.inject_gp_at_wrmsr = write;
            Outcome outcome = run_body(machine, [] { set_vga_area(1); });
            EXPECT_FALSE(outcome.result.crashed) << outcome.result.crash_message;
            EXPECT_EQ(outcome.result.status, MSR_WRITE_FAULT);
            // After a fault MTRRdefType must be 806h again, with FE still clear, and not the C06h
            // that a completed sequence leaves.
            EXPECT_TRUE(machine.same_state(before));
            EXPECT_NE(outcome.screen.find("Oh dear, Protection Fault"), std::string::npos);

            // After the faulting write: the trap, MTRRdefType as found (unless
            // the fault came before it was changed), TLB flush, CR0 as found,
            // vector and interrupts back; nothing else.
            Log tail;
            tail.push_back("#GP -> vector 0D " + TRAP);
            // At write 1 MTRRdefType still has its old value, so there is nothing to put back. For
            // writes 2 and 3 the restoring WRMSR comes right after the trap, while the caches are
            // still off.
            if (write > 1) {
                tail.push_back(wrmsr_line(0x2FF, 0x806, 0));
            }
            append(tail, {"cr3 -> 00000000", "cr3 := 00000000 (TLB flush)", "cr0 := " + hex8(cr0)});
            append(tail, remove_lines());
            // The log of a run without a fault, used as the pattern for the part before the fault.
            // Its three WRMSRs stand at indexes 14, 15 and 16: six lines of guarded read, three of
            // trap install and five of cache and TLB steps come first.
            Log full = write_sequence(0x259, bytes(1), 0x806, cr0);
            size_t fault_line = 0;
            for (size_t i = 0; i < outcome.log.size(); ++i) {
                if (outcome.log[i].find("faults (injected)") != std::string::npos) {
                    fault_line = i;
                }
            }
            // 0 means no injected fault was found. A real one cannot be at index 0, since the trap
            // is installed before the first write.
            ASSERT_GT(fault_line, 0u);
            // The faulting line itself is in neither half, because its text differs from that of a
            // write that succeeds.
            Log head(outcome.log.begin(), outcome.log.begin() + static_cast<long>(fault_line));
            EXPECT_EQ(head, Log(full.begin(), full.begin() + static_cast<long>(fault_line)));
            EXPECT_EQ(
                Log(outcome.log.begin() + static_cast<long>(fault_line) + 1, outcome.log.end()),
                tail);
        }
    }
}

// ---- Fixed ranges ----

TEST(FixedRanges, RegionCommandsSetWholeSubRangesRegisterByRegister) {
    // "changed" holds the registers whose value differs afterwards, "written" the order of the
    // writes. They are separate so that a needless write of an unchanged value is caught too.
    struct Case {
        const char* name;
        uint32_t base, size;
        MemoryType type;
        std::map<uint32_t, uint64_t> changed;
        std::vector<uint32_t> written;
    };
    // The reset contents: WB in 250h and 258h, WP from 268h on. 259h starts as 0, which is why its
    // expected value needs no old bytes.
    const uint64_t WB = bytes(6), WP = bytes(5);
    // Bytes outside the region must keep their old type. 7F000h..90FFFh takes the last 64 KB piece
    // of 250h, byte 7, and the five 16 KB pieces from 80000h to 93FFFh, bytes 0 to 4 of 258h. A
    // piece that is partly covered is set as a whole.
    const Case cases[] = {
        {"VGA window", 0xA0000, 0x20000, 1, {{0x259, bytes(1)}}, {0x259}},
        {"first 640K", 0x0, 0xA0000, 1, {{0x250, bytes(1)}, {0x258, bytes(1)}}, {0x250, 0x258}},
        {"80000..BFFFF",
         0x80000,
         0x40000,
         4,
         {{0x258, bytes(4)}, {0x259, bytes(4)}},
         {0x258, 0x259}},
        {"ends inside a sub-range", 0xC0000, 0x1, 1, {{0x268, (WP & ~0xFFull) | 1}}, {0x268}},
        {"granule shrinks at 80000h: 7F000h..90FFFh",
         0x7F000,
         0x12000,
         1,
         {{0x250, (WB & ~(0xFFull << 56)) | (1ull << 56)},
          {0x258, (WB & ~0xFFFFFFFFFFull) | 0x0101010101ull}},
         {0x250, 0x258}},
        {"granule shrinks at C0000h: BF000h..C3FFFh",
         0xBF000,
         0x5000,
         1,
         {{0x259, 1ull << 56}, {0x268, (WP & ~0xFFFFFFFFull) | 0x01010101ull}},
         {0x259, 0x268}},
        {"across two 4K registers",
         0xC4000,
         0x8000,
         6,
         {{0x268, (WP & 0xFFFFFFFF) | (bytes(6) << 32)}, {0x269, bytes(6) & 0xFFFFFFFF}},
         {0x268, 0x269}},
        {"past the first megabyte", 0xF8000, 0x10000, 1, {{0x26F, bytes(1)}}, {0x26F}},
        {"2 GB and more: all of the first megabyte",
         0x0,
         0xFFFFFC00,
         1,
         {{0x250, bytes(1)},
          {0x258, bytes(1)},
          {0x259, bytes(1)},
          {0x268, bytes(1)},
          {0x269, bytes(1)},
          {0x26A, bytes(1)},
          {0x26B, bytes(1)},
          {0x26C, bytes(1)},
          {0x26D, bytes(1)},
          {0x26E, bytes(1)},
          {0x26F, bytes(1)}},
         {0x250, 0x258, 0x259, 0x268, 0x269, 0x26A, 0x26B, 0x26C, 0x26D, 0x26E, 0x26F}},
        {"2 GB from F0000h, base + size past 4 GB",
         0xF0000,
         0x80000000,
         1,
         {{0x26E, bytes(1)}, {0x26F, bytes(1)}},
         {0x26E, 0x26F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMachine machine = fresh_machine();
        SimMachine before = machine;
        // The index 1 has no effect here: with index_given false, a base below 1 MB and a size
        // other than 0, the fixed ranges are used.
        Outcome outcome =
            run_body(machine, [&] { set_memory_range(1, c.base, c.size, c.type, false); });
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_EQ(changed_msrs(before, machine), c.changed);
        EXPECT_EQ(written_registers(outcome.log), c.written);
        // Each register: read, then written through one full sequence.
        Log expected;
        // Builds the log from the registers as they ended, which the check on "changed" has
        // already confirmed. Each register gets its own read and full sequence, so the caches are
        // flushed once per register.
        for (uint32_t msr : c.written) {
            uint64_t after = machine.msrs[msr];
            append(expected, guarded_read(msr, before.msrs[msr]));
            append(expected, write_sequence(msr, after));
        }
        EXPECT_EQ(outcome.log, expected);
        EXPECT_EQ(machine.msrs[0x2FF], 0xC00u);
    }
}

TEST(FixedRanges, ARegionSetsEverySubRangeItOverlapsAndNoOther) {
    // The 88 sub-ranges of the first megabyte against regions that start and
    // end on and off every granule, around the points where it changes.
    struct SubRange {
        // "step" is the size of the sub-range and "byte" its place in the register, 0 being the
        // lowest address.
        uint32_t msr, start, step;
        int byte;
    };
    std::vector<SubRange> sub_ranges;
    // The inner loop moves b on by eight steps, so each outer pass covers one register: 11
    // registers of 8 bytes make the 88 sub-ranges.
    for (uint32_t b = 0; b < 0x100000;) {
        // One register spans 512 KB, then 128 KB, then 32 KB, hence the shifts. 80000h >> 17 is 4
        // and gives 258h, A0000h gives 259h; C0000h >> 15 is 18h and gives 268h, F8000h gives
        // 26Fh.
        uint32_t msr = b < 0x80000 ? 0x250 : b < 0xC0000 ? 0x254 + (b >> 17) : 0x250 + (b >> 15);
        uint32_t step = b < 0x80000 ? 0x10000 : b < 0xC0000 ? 0x4000 : 0x1000;
        for (int k = 0; k < 8; ++k, b += step) {
            sub_ranges.push_back({msr, b, step, k});
        }
    }
    const uint32_t BASES[] = {0x0,     0x1,     0x7F000, 0x7FFFF, 0x9E000,
                              0xBF000, 0xBFFFF, 0xC0800, 0xFFFFF};
    const uint32_t SIZES[] = {0x1,     0x800,   0x1000,     0x3001,     0x12000,
                              0x41000, 0xFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (uint32_t base : BASES) {
        for (uint32_t size : SIZES) {
            SCOPED_TRACE(hex8(base) + "," + hex8(size));
            SimMachine machine = fresh_machine();
            for (const SubRange& r : sub_ranges) {
                machine.msrs[r.msr] = bytes(0); // UC everywhere; the region gets WC
            }
            Outcome outcome = run_body(machine, [&] { set_memory_range(1, base, size, 1, false); });
            ASSERT_EQ(outcome.result.status, 0);
            // In 64 bits, because FFFFFh + FFFFFFFFh would wrap to FFFFEh, below the base, and no
            // sub-range would seem to overlap.
            uint64_t end = static_cast<uint64_t>(base) + size;
            std::vector<uint32_t> touched;
            for (const SubRange& r : sub_ranges) {
                // Both ends are exclusive. For 7F000h with size 1, the piece 70000h..7FFFFh
                // overlaps, while the one at 80000h does not, since 80000h is not below 7F001h.
                bool overlaps = r.start + r.step > base && r.start < end;
                // The shift binds tighter than the mask, so this takes out the single byte of the
                // sub-range.
                int actual = static_cast<int>(machine.msrs[r.msr] >> (8 * r.byte) & 0xFF);
                EXPECT_EQ(actual, overlaps ? 1 : 0) << "sub-range at " << hex8(r.start);
                // The sub-ranges are in address order, so those of one register are neighbours and
                // a look at the last entry is enough to list it once.
                if (overlaps && (touched.empty() || touched.back() != r.msr)) {
                    touched.push_back(r.msr);
                }
            }
            EXPECT_EQ(written_registers(outcome.log), touched);
        }
    }
}

TEST(FixedRanges, VgaAreaWritesAllEightBytesWithoutReading) {
    for (MemoryType type : {0, 1, 6}) {
        SimMachine machine = fresh_machine();
        // A mix of types, so that a byte carried over from the old value would show.
        machine.msrs[0x259] = 0x0001040506000104ull;
        Outcome outcome = run_body(machine, [&] { set_vga_area(type); });
        EXPECT_EQ(machine.msrs[0x259], bytes(type));
        EXPECT_EQ(count_lines(outcome.log, "rdmsr 00000259"), 0u);
        EXPECT_EQ(count_lines(outcome.log, "wbinvd"), 1u);
    }
}

TEST(FixedRanges, AFaultKeepsTheRegistersWrittenBeforeIt) {
    // 9C000h..A3FFFh touches 258h, then 259h.
    struct Case {
        const char* name;
        MemoryType type;
        int inject; // WRMSR that faults, 0 for none
        std::map<uint32_t, uint64_t> changed;
    };
    const uint64_t WB = bytes(6);
    // The first case needs no injection: the processor refuses type 2 when 258h is written. In the
    // second, writes 1 to 3 complete 258h, write 4 turns the MTRRs off for the next sequence and
    // write 5 is 259h. 9C000h is byte 7 of 258h, the one byte that stays changed.
    const Case cases[] = {
        {"type ?? refused in the first register", 2, 0, {}},
        {"second register faults", 1, 5, {{0x258, (WB & ~(0xFFull << 56)) | (1ull << 56)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMachine machine = fresh_machine();
        SimMachine before = machine;
        machine.inject_gp_at_wrmsr = c.inject;
        Outcome outcome =
            run_body(machine, [&] { set_memory_range(1, 0x9C000, 0x8000, c.type, false); });
        EXPECT_FALSE(outcome.result.crashed) << outcome.result.crash_message;
        EXPECT_EQ(outcome.result.status, MSR_WRITE_FAULT);
        // MTRRdefType is not in the expected map, so this also checks that it was put back.
        EXPECT_EQ(changed_msrs(before, machine), c.changed);
        EXPECT_EQ(machine.cr0, before.cr0);
        EXPECT_EQ(machine.flags, before.flags);
        EXPECT_TRUE(far_pointer_equal(machine.vectors[0x0D], before.vectors[0x0D]));
    }
}

// ---- Variable ranges ----

TEST(VariableRanges, BaseThenMaskEachInItsOwnSequence) {
    struct Case {
        const char* name;
        int16_t index;
        uint32_t base, size;
        MemoryType type;
        bool index_given;
        uint32_t base_msr;
        uint64_t base_value, mask_value;
    };
    // Range n has its base at 200h + 2n and its mask one above. The base value is the address plus
    // the type, the mask 2^36 - size plus the valid bit 800h: 4 MB gives FFFC00000h + 800h. A size
    // of 0 writes the base with type 0 and an empty mask, and goes to the variable range even at
    // A0000h with no index given.
    const Case cases[] = {
        {"E0000000,4M", 1, 0xE0000000, 0x400000, 1, false, 0x202, 0xE0000001, 0xFFFC00800ull},
        {"6M rounds down to 4M", 1, 0xE0000000, 0x600000, 1, false, 0x202, 0xE0000001,
         0xFFFC00800ull},
        {"n/ below 1 MB", 1, 0xA0000, 0x20000, 1, true, 0x202, 0x000A0001, 0xFFFFE0800ull},
        {"last 4 MB, UC", 7, 0xFFC00000, 0x400000, 0, true, 0x20E, 0xFFC00000, 0xFFFC00800ull},
        {"2 GB at 0, WB", 0, 0, 0x80000000, 6, true, 0x200, 0x00000006, 0xF80000800ull},
        {"one page", 2, 0x12345000, 0x1000, 4, true, 0x204, 0x12345004, 0xFFFFFF800ull},
        {"3/0,0 off", 3, 0, 0, 1, true, 0x206, 0, 0},
        {"0,0 off", 1, 0, 0, 1, false, 0x202, 0, 0},
        {"A0000,0 off, no fixed range", 1, 0xA0000, 0, 1, false, 0x202, 0xA0000, 0},
        {"E0000000,0 off, the base kept", 1, 0xE0000000, 0, 1, false, 0x202, 0xE0000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMachine machine = fresh_machine();
        Outcome outcome = run_body(
            machine, [&] { set_memory_range(c.index, c.base, c.size, c.type, c.index_given); });
        EXPECT_EQ(outcome.result.status, 0);
        // Two complete sequences, so the MTRRs are on again between base and mask.
        Log expected = write_sequence(c.base_msr, c.base_value);
        append(expected, write_sequence(c.base_msr + 1, c.mask_value));
        EXPECT_EQ(outcome.log, expected);
        EXPECT_EQ(machine.msrs[c.base_msr], c.base_value);
        EXPECT_EQ(machine.msrs[c.base_msr + 1], c.mask_value);
    }
}

TEST(VariableRanges, MisplacedRangesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        int16_t index;
        uint32_t base, size;
        bool index_given;
    };
    // The size is rounded down to a power of two before the alignment check: 6M becomes 4M, and
    // E0200000h is no multiple of that. An index of 16 would lead to 220h, -1 to 1FEh and -16 to
    // 1E0h, the fast string register.
    const Case cases[] = {
        {"base not on a page", 1, 0xE0000800, 0x400000, false},
        {"switch-off base not on a page", 3, 0x1234, 0, true},
        {"size of 800h", 1, 0xE0000000, 0x800, false},
        {"size of FFFh", 1, 0xE0000000, 0xFFF, false},
        {"size of 1", 1, 0xE0000000, 0x1, false},
        {"base not a multiple of the size", 1, 0xE0100000, 0x400000, false},
        {"6M at a 2M boundary", 1, 0xE0200000, 0x600000, false},
        {"n/ below 1 MB, misaligned", 1, 0xA0000, 0x40000, true},
        {"unimplemented range, misaligned", 8, 0xE0001000, 0x400000, true},
        // n outside 0..15 names registers that are no variable range.
        {"index 16", 16, 0xE0000000, 0x400000, true},
        {"index -1", -1, 0xE0000000, 0x400000, true},
        {"index 2Ch: 258h and 259h", 0x2C, 0, 0, true},
        {"index FFF0h: 1E0h", -16, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMachine machine = fresh_machine();
        SimMachine before = machine;
        Outcome outcome =
            run_body(machine, [&] { set_memory_range(c.index, c.base, c.size, 1, c.index_given); });
        EXPECT_EQ(outcome.result.status, INPUT_ERROR);
        EXPECT_TRUE(machine.same_state(before));
        // Empty also means no RDMSR and no CLI: the arguments are judged before the processor is
        // touched.
        EXPECT_EQ(outcome.log, Log{});
        EXPECT_NE(outcome.screen.find("Input Error"), std::string::npos);
    }
}

TEST(VariableRanges, RefusedWritesEndInWriteFaultWithTheRangeUntouched) {
    struct Case {
        const char* name;
        int16_t index;
        MemoryType type;
    };
    // No MTRRphysBase8..15 on the Pentium Pro; type ?? is no memory type.
    const Case cases[] = {{"8/E0000000,4M", 8, 1}, {"F/E0000000,4M", 15, 1}, {"type ??", 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMachine machine = fresh_machine();
        SimMachine before = machine;
        Outcome outcome = run_body(
            machine, [&] { set_memory_range(c.index, 0xE0000000, 0x400000, c.type, true); });
        EXPECT_FALSE(outcome.result.crashed) << outcome.result.crash_message;
        EXPECT_EQ(outcome.result.status, MSR_WRITE_FAULT);
        EXPECT_TRUE(machine.same_state(before));
        // One flush shows that the sequence for the base had begun and the one for the mask never
        // started.
        EXPECT_EQ(count_lines(outcome.log, "wbinvd"), 1u);
    }
}

TEST(VariableRanges, MaskFaultKeepsTheNewBase) {
    SimMachine machine = fresh_machine();
    // Writes 1 to 3 belong to the base and write 4 turns the MTRRs off again.
    machine.inject_gp_at_wrmsr = 5; // the mask write of the second sequence
    Outcome outcome =
        run_body(machine, [] { set_memory_range(1, 0xE0000000, 0x400000, 1, false); });
    EXPECT_EQ(outcome.result.status, MSR_WRITE_FAULT);
    EXPECT_EQ(machine.msrs[0x202], 0xE0000001u);
    // The mask is still 0 and its valid bit clear, so the new base has no effect on memory.
    EXPECT_EQ(machine.msrs[0x203], 0u);
    EXPECT_EQ(machine.msrs[0x2FF], 0xC00u);
    EXPECT_EQ(machine.cr0, 0x10u);
}

// ---- Fast strings ----

TEST(FastStrings, WritesTheWholeRegisterUnderItsOwnTrap) {
    for (bool enable : {true, false}) {
        SimMachine machine = fresh_machine();
        // Other bits are set in both halves, and none of them may survive: the register is written
        // as 0 or 4 without being read first.
        machine.msrs[0x1E0] = 0xFFFFFFFF000000F3ull;
        Outcome outcome = run_body(machine, [&] { set_fast_strings(enable); });
        // One trap around one WRMSR, with no cache, TLB or MTRRdefType steps, since this register
        // is not an MTRR.
        Log expected = install_lines();
        expected.push_back(wrmsr_line(0x1E0, enable ? 0 : 4, 0));
        append(expected, remove_lines());
        EXPECT_EQ(outcome.log, expected);
        EXPECT_EQ(machine.msrs[0x1E0], enable ? 0u : 4u);
    }
}

TEST(FastStrings, FaultChangesNothing) {
    SimMachine machine = fresh_machine();
    SimMachine before = machine;
    // The fast string setting takes a single WRMSR, so the first one is the one to fail.
    machine.inject_gp_at_wrmsr = 1;
    Outcome outcome = run_body(machine, [] { set_fast_strings(false); });
    EXPECT_EQ(outcome.result.status, MSR_WRITE_FAULT);
    EXPECT_TRUE(machine.same_state(before));
}
