// The memory-type half of the status screen: what it reads, where each line
// goes, and golden screens in tests/golden/mtrr_*.txt (MEMTAP_UPDATE_GOLDEN=1
// rewrites them from the current output instead of comparing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/identify.h"
#include "mtrr/mtrr_status.h"
#include "support/golden.h"
#include "support/test_machine.h"

namespace {

// The multiplication copies the type into all eight bytes of a register: 6 gives
// 0x0606060606060606. No byte carries into the next, since a byte times 1 fits in a byte.
uint64_t bytes(uint8_t type) {
    return type * 0x0101010101010101ull;
}

// Columns `left`..`right` (1-based) of screen row `row` (1-based), trailing
// blanks removed.
std::string cells(const ScreenModel& model, int row, int left, int right) {
    // Characters are converted one by one from code page 437 to UTF-8, so a German "ü" matches the
    // literals in this source. The text may therefore hold more bytes than the window has columns.
    std::string text;
    for (int c = left; c <= right; ++c) {
        text += cp437_to_utf8(model.cells[row - 1][c - 1].character);
    }
    // Leading blanks stay, so the expected texts also fix the column where a line starts. The test
    // for empty comes first because back() must not be called on an empty string; a blank row
    // gives "".
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string row_text(const ScreenModel& model, int row) {
    return cells(model, row, 1, 80);
}
// Reads the right-hand window from column 40. Most of its lines leave that column blank, which is
// why the expected texts start with a space, while the framebuffer line in row 12 starts there
// with an asterisk.
std::string status_line(const ScreenModel& model, int row) {
    return cells(model, row, 40, 80);
}

// Runs the whole program with the single command Z, and the country code picks the language: 49
// gives German, 1 English. The machine is passed by reference, so a caller can change its
// registers beforehand and compare its state afterwards.
Outcome status_screen(SimMachine& machine, bool german = false) {
    RunSetup setup;
    setup.params = {"Z"};
    setup.country = german ? 49 : 1;
    return run(machine, setup);
}

} // namespace

TEST(MtrrStatus, ReadsEachRegisterOnceAndWritesNothing) {
    struct Case {
        const char* profile;
        bool fixed;
        int variable;
    };
    const Case cases[] = {
        {"natoma", true, 8}, {"no-fixed-ranges", false, 8}, {"no-variable-ranges", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        SimMachine machine = fresh_machine(c.profile);
        // The copy is taken before anything runs and serves both halves of the test: the direct
        // call here and the full run on a second machine further down.
        SimMachine before = machine;
        Outcome outcome = run_body(machine, [] {
            identify_processor(processor_info);
            // Identification has to run first, but its log entries are dropped, so the log checked
            // below holds just what show_mtrr_status does.
            sim->log.clear();
            show_mtrr_status();
        });
        EXPECT_EQ(outcome.result.status, 0);
        // The order counts, because whole vectors are compared: capabilities, default type and
        // fast strings first, then the fixed ranges, then the variable pairs. A register read
        // twice, or read although the processor lacks the ranges, makes the lists differ.
        std::vector<std::string> expected = {"FE", "2FF", "1E0"};
        if (c.fixed) {
            for (const char* msr :
                 {"250", "258", "259", "268", "269", "26A", "26B", "26C", "26D", "26E", "26F"}) {
                expected.push_back(msr);
            }
        }
        // Each variable range has two registers, base then mask. Eight ranges thus give sixteen
        // reads, 200h to 20Fh, and none at all when the count is 0.
        for (int n = 0; n < 2 * c.variable; ++n) {
            expected.push_back(hex_text(0x200 + n, 3));
        }
        auto registers_read = [](const std::vector<std::string>& log) {
            std::vector<std::string> read;
            for (const std::string& line : lines_starting_with(log, "rdmsr ")) {
                // The register number is the eight characters after the six of "rdmsr ". It is
                // parsed and printed again with three digits to bring it to the form of the
                // expected list.
                read.push_back(hex_text(std::stoul(line.substr(6, 8), nullptr, 16), 3));
            }
            return read;
        };
        // The expected numbers go through the same conversion as the logged ones, so "FE" and an
        // eight-digit log entry for the same register compare equal.
        for (std::string& msr : expected) {
            msr = hex_text(std::stoul(msr, nullptr, 16), 3);
        }
        EXPECT_EQ(registers_read(machine.log), expected);
        for (const std::string& line : machine.log) {
            // Calling rfind with position 0 tests for a prefix. Besides the reads, the log may
            // contain only what guards them: getting and setting vector 0Dh, the general
            // protection fault, and switching interrupts off and on.
            bool guard = line.rfind("rdmsr ", 0) == 0 || line.rfind("get vector 0D", 0) == 0 ||
                         line.rfind("set vector 0D", 0) == 0 || line == "cli" || line == "sti";
            EXPECT_TRUE(guard) << line;
        }
        EXPECT_TRUE(machine.same_state(before));

        // The whole status screen reads no MSR more and writes nothing.
        SimMachine whole = fresh_machine(c.profile);
        Outcome screen = status_screen(whole);
        EXPECT_EQ(screen.result.status, 0);
        // The list is the same as for the direct call although nothing was cleared from this log,
        // so identification and the rest of the screen must not read an MSR either.
        EXPECT_EQ(registers_read(screen.log), expected);
        EXPECT_TRUE(lines_starting_with(screen.log, "wrmsr").empty());
        EXPECT_TRUE(lines_starting_with(screen.log, "pci write").empty());
        // The copy comes from the other machine of this profile, so the comparison also relies on
        // fresh_machine giving the same state on each call.
        EXPECT_TRUE(whole.same_state(before));
    }
}

TEST(MtrrStatus, FeatureLinesFollowTheRegisters) {
    struct Case {
        const char* name;
        const char* profile;
        // These are the values for 2FFh and 1E0h. In 2FFh bit 11 switches the MTRRs on, bit 10 the
        // fixed ranges, and the low byte is the default type. In 1E0h a set bit 2 switches fast
        // strings off.
        uint64_t def_type, fast_strings;
        bool german;
        std::vector<std::string> lines; // rows 4..11, columns 40..80
    };
    const Case cases[] = {
        {"reset",
         "natoma",
         0xC00,
         0,
         false,
         {" Write-Combining           : supported", " Fixed Range Registers     : 88",
          " Variable Range Registers  : 8", " MTRRs                     : on",
          " Fix Range Register        : on", " Default Memory Type       : UC",
          " (M) Fast String Moves     : on"}},
        {"fixed ranges off, default WB, fast strings off",
         "natoma",
         0x806,
         4,
         false,
         {" Write-Combining           : supported", " Fixed Range Registers     : 88",
          " Variable Range Registers  : 8", " MTRRs                     : on",
          " Fix Range Register        : off", " Default Memory Type       : WB",
          " (M) Fast String Moves     : off"}},
        {"MTRRs off, type 7, German",
         "natoma",
         0x007,
         0xFFFFFFFB,
         true,
         {" Write-Combining           : unterstützt", " Festliegende Bereiche     : 88",
          " Variable Bereiche         : 8", " MTRRs                     : aus",
          " Festliegende Bereiche     : aus", " Default-Speicherattribut  : ??",
          " (M) Fast String Moves     : ein"}},
        {"no fixed ranges",
         "no-fixed-ranges",
         0xC00,
         0,
         false,
         {" Write-Combining           : supported", " Fixed Range Registers     : 0",
          " Variable Range Registers  : 8", " MTRRs                     : on",
          " Fix Range Register        : on", " Default Memory Type       : UC",
          " (M) Fast String Moves     : on"}},
        {"no variable ranges",
         "no-variable-ranges",
         0xC00,
         4,
         true,
         {" Write-Combining           : unterstützt", " Festliegende Bereiche     : 88",
          " Variable Bereiche         : 0", " MTRRs                     : ein",
          " Festliegende Bereiche     : ein", " Default-Speicherattribut  : UC",
          " (M) Fast String Moves     : aus"}},
        // The one line longer than the window keeps its row.
        {"no write-combining, German",
         "no-write-combining",
         0xC00,
         0,
         true,
         {" Write-Combining     : nicht unterstützt", " Festliegende Bereiche     : 88",
          " Variable Bereiche         : 8", " MTRRs                     : ein",
          " Festliegende Bereiche     : ein", " Default-Speicherattribut  : UC",
          " (M) Fast String Moves     : ein"}},
        {"no write-combining",
         "no-write-combining",
         0xC00,
         0,
         false,
         {" Write-Combining         : not supported", " Fixed Range Registers     : 88",
          " Variable Range Registers  : 8", " MTRRs                     : on",
          " Fix Range Register        : on", " Default Memory Type       : UC",
          " (M) Fast String Moves     : on"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMachine machine = fresh_machine(c.profile);
        // The registers are overwritten after the profile is loaded, so the profile decides which
        // ranges exist and the case decides what the registers say.
        machine.msrs[0x2FF] = c.def_type;
        machine.msrs[0x1E0] = c.fast_strings;
        Outcome outcome = status_screen(machine, c.german);
        EXPECT_EQ(outcome.result.status, 0);
        // The rows around the feature lines are checked too: a line that wrapped or scrolled the
        // window would move or overwrite the title, the heading or the framebuffer line in row 12.
        EXPECT_EQ(status_line(outcome.model, 2), " *************************************");
        EXPECT_EQ(status_line(outcome.model, 3), " PPro, Model:1, Step:9");
        EXPECT_EQ(status_line(outcome.model, 4), " ********** PPro Features ************");
        std::vector<std::string> lines;
        // Rows 5 to 11 hold the seven feature lines, one for each text of a case.
        for (int row = 5; row <= 11; ++row) {
            lines.push_back(status_line(outcome.model, row));
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(status_line(outcome.model, 12), "** Framebuffer Startadr : E0000000");
    }
}

TEST(MtrrStatus, FastStringsAreNotAvailableWhereTheProcessorLacks1E0h) {
    // A later family-6 processor refuses the Pentium Pro's 1E0h: the line
    // says so within the window and the screen is drawn to its end.
    for (bool german : {false, true}) {
        SimMachine machine = fresh_machine();
        // Removing the register from the model makes reading it fault. For 1E0h the program must
        // take that as a missing feature and go on, whereas a fault on the registers in
        // ReadFaultEndsTheScreenWithTheReadFaultReport ends the run with status 2.
        machine.msrs.erase(0x1E0);
        Outcome outcome = status_screen(machine, german);
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_EQ(status_line(outcome.model, 11), german
                                                      ? " (M) Fast String Moves : nicht verfügbar"
                                                      : " (M) Fast String Moves : not available");
        // Only the start of the line matters here: it shows that the longer text above did not
        // push row 12 away. Row 21 then shows that drawing went on as far as the variable list.
        EXPECT_EQ(status_line(outcome.model, 12).rfind("** Framebuffer", 0), 0u);
        EXPECT_EQ(row_text(outcome.model, 21), "0:00000000..03FFFFFF: WB    0 MB ..    64 MB");
    }
}

TEST(MtrrStatus, MapAndListLeaveNoTraceWhenTheProcessorLacksThem) {
    SimMachine no_fixed = fresh_machine("no-fixed-ranges");
    Outcome outcome = status_screen(no_fixed);
    // Row 13 is the heading of the fixed map and rows 14 to 19 are its entries. All seven stay
    // blank, and the variable list still starts at row 20 instead of moving up.
    for (int row = 13; row <= 19; ++row) {
        EXPECT_EQ(row_text(outcome.model, row), "") << "row " << row;
    }
    EXPECT_EQ(row_text(outcome.model, 20), "********** Variable memory attributes *******");

    SimMachine no_variable = fresh_machine("no-variable-ranges");
    outcome = status_screen(no_variable);
    // Eighteen characters are the address range without its type, enough to show that the map
    // still fills its last row when the list below it is missing.
    EXPECT_EQ(row_text(outcome.model, 19).substr(0, 18), "000D0000..000D7FFF");
    // The heading in row 20 has to be absent as well, not just the entries.
    for (int row = 20; row <= 25; ++row) {
        EXPECT_EQ(row_text(outcome.model, row), "") << "row " << row;
    }
}

// A screen row from texts that start at the given columns.
std::string at_columns(const std::vector<std::pair<int, std::string>>& parts) {
    std::string row;
    for (const auto& [column, text] : parts) {
        // Columns count from 1, so the row is padded to one character less than the column: a
        // 22-character entry is filled up to 27 before text at column 28. Parts must be in
        // ascending order and must not overlap, since resize would cut off text that reaches too
        // far.
        row.resize(static_cast<size_t>(column - 1), ' ');
        row += text;
    }
    return row;
}

TEST(MtrrStatus, FixedMapGivesOneEntryPerRun) {
    // The eleven fixed-range registers in address order. 250h covers 512 KB in steps of 64 KB,
    // 258h and 259h cover 128 KB each in steps of 16 KB, and the other eight cover 32 KB each in
    // steps of 4 KB.
    const uint32_t REGISTERS[] = {0x250, 0x258, 0x259, 0x268, 0x269, 0x26A,
                                  0x26B, 0x26C, 0x26D, 0x26E, 0x26F};
    // The lowest byte belongs to the lowest addresses, so the constant is read from its right end:
    // 06 for the first step, 00 for the second. In 268h that makes C0000 WB and C1000 UC.
    const uint64_t ALTERNATING = 0x0006000600060006ull; // WB, UC, WB, UC, ...
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint64_t>> changes; // on all registers WB
        std::vector<std::string> rows;                      // rows 14..19
    };
    const Case cases[] = {
        {"all equal: eleven entries",
         {},
         {at_columns({{1, "00000000..0007FFFF: WB"}, {28, "000D8000..000DFFFF: WB"}}),
          at_columns({{1, "00080000..0009FFFF: WB"}, {28, "000E0000..000E7FFF: WB"}}),
          at_columns({{1, "000A0000..000BFFFF: WB"}, {28, "000E8000..000EFFFF: WB"}}),
          at_columns({{1, "000C0000..000C7FFF: WB"}, {28, "000F0000..000F7FFF: WB"}}),
          at_columns({{1, "000C8000..000CFFFF: WB"}, {28, "000F8000..000FFFFF: WB"}}),
          "000D0000..000D7FFF: WB"}},
        {"alternating types: eight entries for one register, eighteen in all",
         {{0x268, ALTERNATING}},
         {at_columns({{1, "00000000..0007FFFF: WB"},
                      {28, "000C3000..000C3FFF: UC"},
                      {56, "000D0000..000D7FFF: WB"}}),
          at_columns({{1, "00080000..0009FFFF: WB"},
                      {28, "000C4000..000C4FFF: WB"},
                      {56, "000D8000..000DFFFF: WB"}}),
          at_columns({{1, "000A0000..000BFFFF: WB"},
                      {28, "000C5000..000C5FFF: UC"},
                      {56, "000E0000..000E7FFF: WB"}}),
          at_columns({{1, "000C0000..000C0FFF: WB"},
                      {28, "000C6000..000C6FFF: WB"},
                      {56, "000E8000..000EFFFF: WB"}}),
          at_columns({{1, "000C1000..000C1FFF: UC"},
                      {28, "000C7000..000C7FFF: UC"},
                      {56, "000F0000..000F7FFF: WB"}}),
          at_columns({{1, "000C2000..000C2FFF: WB"},
                      {28, "000C8000..000CFFFF: WB"},
                      {56, "000F8000..000FFFFF: WB"}})}},
        {"type bytes without a name, each byte its own run",
         {{0x259, 0x0606060602030706ull}},
         {at_columns({{1, "00000000..0007FFFF: WB"},
                      {28, "000B0000..000BFFFF: WB"},
                      {56, "000E8000..000EFFFF: WB"}}),
          at_columns({{1, "00080000..0009FFFF: WB"},
                      {28, "000C0000..000C7FFF: WB"},
                      {56, "000F0000..000F7FFF: WB"}}),
          at_columns({{1, "000A0000..000A3FFF: WB"},
                      {28, "000C8000..000CFFFF: WB"},
                      {56, "000F8000..000FFFFF: WB"}}),
          at_columns({{1, "000A4000..000A7FFF: ??"}, {28, "000D0000..000D7FFF: WB"}}),
          at_columns({{1, "000A8000..000ABFFF: ??"}, {28, "000D8000..000DFFFF: WB"}}),
          at_columns({{1, "000AC000..000AFFFF: ??"}, {28, "000E0000..000E7FFF: WB"}})}},
        {"nineteen entries: one line per register",
         {{0x268, ALTERNATING}, {0x269, 0x0000000006060606ull}},
         {at_columns({{1, "00000000 64K: WB WB WB WB WB WB WB WB"},
                      {41, "000D8000  4K: WB WB WB WB WB WB WB WB"}}),
          at_columns({{1, "00080000 16K: WB WB WB WB WB WB WB WB"},
                      {41, "000E0000  4K: WB WB WB WB WB WB WB WB"}}),
          at_columns({{1, "000A0000 16K: WB WB WB WB WB WB WB WB"},
                      {41, "000E8000  4K: WB WB WB WB WB WB WB WB"}}),
          at_columns({{1, "000C0000  4K: WB UC WB UC WB UC WB UC"},
                      {41, "000F0000  4K: WB WB WB WB WB WB WB WB"}}),
          at_columns({{1, "000C8000  4K: WB WB WB WB UC UC UC UC"},
                      {41, "000F8000  4K: WB WB WB WB WB WB WB WB"}}),
          "000D0000  4K: WB WB WB WB WB WB WB WB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMachine machine = fresh_machine();
        // All registers are set to WB before the case's changes, so the number of runs depends on
        // those changes alone and not on the profile's own types.
        for (uint32_t msr : REGISTERS) {
            machine.msrs[msr] = bytes(6);
        }
        for (const auto& [msr, value] : c.changes) {
            machine.msrs[msr] = value;
        }
        Outcome outcome = status_screen(machine);
        EXPECT_EQ(row_text(outcome.model, 13),
                  "********** Memory attributes in the range 00000..FFFFF ********");
        std::vector<std::string> rows;
        for (int row = 14; row <= 19; ++row) {
            rows.push_back(row_text(outcome.model, row));
        }
        EXPECT_EQ(rows, c.rows);
        // The variable part has to start at row 20 whichever of the two layouts the map takes.
        EXPECT_EQ(row_text(outcome.model, 20), "********** Variable memory attributes *******");
        EXPECT_EQ(row_text(outcome.model, 21), "0:00000000..03FFFFFF: WB    0 MB ..    64 MB");
    }
}

TEST(MtrrStatus, EveryDrawingInAPassLaysTheMapOutAlike) {
    // Interactive Z: the pass draws the screen, Z draws it again, the next
    // pass a third time. Eleven entries and eighteen both fit the three
    // columns every time.
    for (uint64_t c3_register : {bytes(5), uint64_t{0x0006000600060006}}) {
        // Type 5 in all bytes makes 268h a single run; the alternating value makes it eight. The
        // trace shows the low half of the register, which is enough to tell the two apart.
        SCOPED_TRACE(hex_text(static_cast<uint32_t>(c3_register), 8));
        SimMachine machine = fresh_machine();
        machine.msrs[0x268] = c3_register;
        RunSetup setup;
        setup.input = "Z\n\n";
        setup.redirected = true;
        Outcome outcome = run(machine, setup);
        ASSERT_EQ(outcome.result.status, 0);
        const std::string banner = "Pentium Pro Chipset / Memory Type Range Register";
        std::vector<std::string> drawings;
        // Cuts the output into pieces that each start at a banner. The last search returns npos,
        // so the last piece takes the rest of the stream and the loop ends. What is printed
        // between a screen and the next banner belongs to the piece and has to match too.
        for (size_t at = outcome.stream.find(banner); at != std::string::npos;) {
            size_t next = outcome.stream.find(banner, at + 1);
            drawings.push_back(outcome.stream.substr(at, next - at));
            at = next;
        }
        // This has to be an ASSERT, because the lines below index the three pieces.
        ASSERT_EQ(drawings.size(), 3u);
        EXPECT_EQ(drawings[1], drawings[0]);
        EXPECT_EQ(drawings[2], drawings[0]);
        // "K: " appears in the layout with one line per register, as in "64K: WB". Comparing the
        // drawings with each other would not notice if all three had used it.
        EXPECT_EQ(drawings[0].find("K: "), std::string::npos) << drawings[0];
    }
}

TEST(MtrrStatus, VariableListShowsValidRangesOnly) {
    SimMachine machine = fresh_machine();
    // 1: valid bit clear; 2: the last 4 MB below 4 GB (the end summed past
    // 32 bits); 3: a mask with no bit from 12 up, which matches every
    // address; 5: 2 GB at 62 GB, type 7, shown whole with the 36-bit width's
    // nine digits. Range 3 covers range 0, whose WB with its WC is undefined.
    machine.msrs[0x202] = 0xE0000001;
    machine.msrs[0x203] = 0xFFFC00000ull;
    machine.msrs[0x204] = 0xFFC00000;
    machine.msrs[0x205] = 0xFFFC00800ull;
    machine.msrs[0x206] = 0xE0000001;
    machine.msrs[0x207] = 0x800;
    machine.msrs[0x20A] = 0xF80000007ull;
    machine.msrs[0x20B] = 0xF80000800ull;
    Outcome outcome = status_screen(machine);
    std::vector<std::string> rows;
    for (int row = 20; row <= 25; ++row) {
        rows.push_back(row_text(outcome.model, row));
    }
    // Skipped ranges leave no gap: range 2 stands directly below range 0 but keeps its own number.
    // For range 5 the base F80000000h is 62 * 1024 = 63488 MB, and adding 2048 MB gives the end,
    // 65536 MB. The blank last row shows that nothing else was listed.
    const std::vector<std::string> expected = {
        "********** Variable memory attributes *******",
        "0:00000000..03FFFFFF: WB    0 MB ..    64 MB  stays ??: range 3",
        "2:FFC00000..FFFFFFFF: UC 4092 MB ..  4096 MB",
        "3:00000000..FFFFFFFF: WC    0 MB ..     0 MB",
        "5:F80000000..FFFFFFFFF: ?? 63488 MB .. 65536 MB",
        "",
    };
    EXPECT_EQ(rows, expected);
}

TEST(MtrrStatus, VariableLineShowsWhatTheProcessorMatches) {
    // The processor compares the base only under the mask: base bits outside
    // it (firmware does leave them) are not part of the range.
    struct Case {
        uint64_t base, mask;
        const char* line;
    };
    // In the first case the mask keeps only bits 32 to 35, so E0000000h drops out of the base and
    // the range is the first 4 GB. In the second the mask works in 4 MB steps, which removes
    // 123000h. The last two differ in the mask's top four bits: with them, base bit 32 counts and
    // the range starts at 7680 MB; without them it is ignored and the line shows the lowest match,
    // 3584 MB.
    const Case cases[] = {
        {0xE0000006, 0xF00000800ull, "1:00000000..FFFFFFFF: WB    0 MB ..  4096 MB"},
        {0xE0123001, 0xFFFC00800ull, "1:E0000000..E03FFFFF: WC 3584 MB ..  3588 MB"},
        {0x1E0000006ull, 0xFFFC00800ull, "1:1E0000000..1E03FFFFF: WB  7680 MB ..  7684 MB"},
        {0x1E0000006ull, 0x0FFC00800ull, "1:E0000000..E03FFFFF: WB 3584 MB ..  3588 MB"},
    };
    for (const Case& c : cases) {
        SimMachine machine = fresh_machine();
        machine.msrs[0x202] = c.base;
        machine.msrs[0x203] = c.mask;
        // Row 21 belongs to range 0 of the fresh machine, so range 1 is found in row 22.
        EXPECT_EQ(row_text(status_screen(machine).model, 22), c.line);
    }
}

TEST(MtrrStatus, GoldenScreens) {
    struct Case {
        const char* golden;
        std::vector<std::string> commands; // run before the status screen
        // The value is cumulative: 1 changes 259h, 2 changes 259h and 268h.
        int alternating;                   // registers with alternating types: 259h, then 268h
    };
    const Case cases[] = {
        {"reset", {}, 0},       {"e0000000_4m", {"E0000000,4M"}, 0},
        {"v_wc", {"V"}, 0},     {"v_uc", {"V", "V:UC"}, 0},
        {"alternating", {}, 1}, {"crowded", {}, 2},
    };
    for (const Case& c : cases) {
        for (bool german : {false, true}) {
            // Each case has one file per language, for example mtrr_reset_en.txt and
            // mtrr_reset_de.txt.
            std::string name = std::string("mtrr_") + c.golden + (german ? "_de" : "_en") + ".txt";
            SCOPED_TRACE(name);
            SimMachine machine = fresh_machine();
            if (!c.commands.empty()) {
                // The commands run on the same machine object, so the screen drawn afterwards
                // shows the registers as they left them. If they fail, the test stops before it
                // compares or rewrites a golden file.
                ASSERT_EQ(run_params(machine, c.commands).result.status, 0);
            }
            // WC, UC, WC, ...: eighteen entries; one more register, and the
            // map gives each register a line.
            if (c.alternating >= 1) {
                machine.msrs[0x259] = 0x0001000100010001ull;
            }
            if (c.alternating >= 2) {
                machine.msrs[0x268] = 0x0005000500050005ull;
            }
            Outcome outcome = status_screen(machine, german);
            EXPECT_EQ(outcome.result.status, 0);
            compare_with_golden(name, outcome.screen);
        }
    }
}

TEST(MtrrStatus, ReadFaultEndsTheScreenWithTheReadFaultReport) {
    // Registers missing from the model: MTRRcap and the fixed ranges are read
    // with the whole screen as window, MTRRdefType inside the status window.
    // (Without 1E0h the fast-string line says the feature is not available.)
    for (uint32_t msr : {0xFEu, 0x2FFu, 0x26Fu, 0x20Fu}) {
        SCOPED_TRACE(hex_text(msr, 3));
        SimMachine machine = fresh_machine();
        machine.msrs.erase(msr);
        // Copied after the register is removed, so the comparison at the end expects it to be
        // missing still and everything else to be untouched.
        SimMachine before = machine;
        Outcome outcome = status_screen(machine);
        EXPECT_FALSE(outcome.result.crashed) << outcome.result.crash_message;
        // Status 2 with no crash means that the program caught the fault itself and ended with its
        // own report.
        EXPECT_EQ(outcome.result.status, 2);
        EXPECT_NE(outcome.screen.find("Oh dear, Protection Fault"), std::string::npos);
        EXPECT_TRUE(machine.same_state(before));
        EXPECT_TRUE(lines_starting_with(outcome.log, "wrmsr").empty());
    }
}
