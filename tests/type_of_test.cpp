// memtap --type-of on the simulated machine: the answer's lines, read through
// the core's guarded reads, for the cases a user asks about.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/type_of.h"
#include "platform/sim/processor_models.h"
#include "support/test_machine.h"

namespace {

const uint64_t MB = 0x100000;

// The queries, as the options convert them, answered on `machine`.
TypeOfResult type_of(SimMachine& machine, const std::vector<std::string>& texts) {
    // A text that fails to convert is reported but does not stop the helper, so the run still
    // takes place and the later checks may fail as well.
    std::vector<TypeOfQuery> queries;
    for (const std::string& text : texts) {
        TypeOfQuery query;
        std::string error;
        EXPECT_TRUE(parse_type_of_query(text, query, error)) << text;
        queries.push_back(query);
    }
    RunRequest request;
    request.machine = &machine;
    request.console.output = ConsoleOutput::RedirectedToMemory;
    request.console.input = ConsoleInput::Memory;
    return type_of_run(request, queries);
}

TEST(TypeOf, AnswersPartByPart) {
    struct Case {
        const char* what;
        std::vector<std::string> commands; // run first, on the reset machine
        void (*change)(SimMachine&);       // then registers set directly
        std::vector<std::string> queries;
        std::string answer;
    };
    // Several queries are answered in order, in one text. 3FFF000,2000 takes the last 4 KB of
    // range 0 and the first 4 KB after it, so it gives two lines. F8000,10000 ends at 107FFF and
    // changes from a fixed to a variable range at 1 MB. The value 800h in 2FFh keeps the MTRRs on
    // with the fixed ranges off, so range 0 answers for A0000 from address 0. In $10M the digits
    // are hexadecimal: 16 MB, or 01000000.
    const Case cases[] = {
        {"the part that contains an address, without a size",
         {},
         nullptr,
         {"B8000", "200000"},
         "000A0000..000BFFFF: UC  fixed 259h\n"
         "00100000..03FFFFFF: WB  variable 0\n"},
        {"across the 1 MB boundary",
         {},
         nullptr,
         {"F8000,10000"},
         "000F8000..000FFFFF: WP  fixed 26Fh\n"
         "00100000..00107FFF: WB  variable 0\n"},
        {"across the end of a variable range",
         {"E0000000,4M"},
         nullptr,
         {"E0200000,4M", "3FFF000,2000"},
         "E0200000..E03FFFFF: WC  variable 1\n"
         "E0400000..E05FFFFF: UC  default type\n"
         "03FFF000..03FFFFFF: WB  variable 0\n"
         "04000000..04000FFF: UC  default type\n"},
        {"an undefined overlap, left by another program",
         {},
         [](SimMachine& m) { put_range(m, 1, 0, 4 * MB, 1); },
         {"100000"},
         "00100000..003FFFFF: ??  variables 0 (WB) and 1 (WC): undefined\n"},
        {"UC covering WC",
         {"2/E0000000,256M:UC", "E0000000,4M"},
         nullptr,
         {"E0000000"},
         "E0000000..E03FFFFF: UC  variables 1 (WC) and 2 (UC)\n"},
        {"the fixed ranges off: the variable ranges from 0",
         {},
         [](SimMachine& m) { m.msrs[0x2FF] = 0x800; },
         {"A0000"},
         "00000000..03FFFFFF: WB  variable 0\n"},
        {"MTRRs off",
         {},
         [](SimMachine& m) { m.msrs[0x2FF] = 0x006; },
         {"E0000000,1000"},
         "E0000000..E0000FFF: UC  MTRRs off\n"},
        {"the top of the 36-bit address space",
         {},
         nullptr,
         {"FFFFFFFFF"},
         "04000000..FFFFFFFFF: UC  default type\n"},
        {"decimal sizes and hexadecimal with $",
         {},
         nullptr,
         {"$10M,1M"},
         "01000000..010FFFFF: WB  "
         "variable 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimMachine machine = machine_after(c.commands, c.change);
        // Taken after the commands and the direct changes, so that the check at the end shows that
        // the query leaves the state as it found it.
        SimMachine before = machine;
        TypeOfResult result = type_of(machine, c.queries);
        EXPECT_EQ(result.run.status, 0);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.answer, c.answer);
        EXPECT_TRUE(machine.same_state(before));
    }
}

TEST(TypeOf, BeyondTheAddressWidth) {
    SimMachine machine = fresh_machine();
    // 1000000000 is 2^36, the first address outside; FFFFFF000,2000 starts in the last 4 KB and
    // ends 4 KB beyond the top; the third starts at 0 and is too long.
    for (const char* query : {"1000000000", "FFFFFF000,2000", "0,FFFFFFFFFFFFFFFF"}) {
        SCOPED_TRACE(query);
        // The valid query 0 comes first, yet the answer must be empty: one query out of range
        // discards the whole answer. The run's status stays 0, and the reason is in error.
        TypeOfResult result = type_of(machine, {"0", query});
        EXPECT_EQ(result.run.status, 0);
        EXPECT_EQ(result.answer, "");
        EXPECT_NE(result.error.find("36-bit physical address space"), std::string::npos);
    }
}

TEST(TypeOf, ValuesThatDoNotConvert) {
    // 10000000000000000 has 17 digits and is 2^64, one more than 64 bits hold. An explicit size of
    // 0 is refused, since 0 in query.size means that no size was given, as the last check of this
    // test shows.
    for (const char* text : {"", ",", "xyz", "E0000000,", "1,0", "-1K", "10000000000000000",
                             "FFFFFFFFFFFFFFFFK", "4Q", "1/0"}) {
        SCOPED_TRACE(text);
        TypeOfQuery query;
        std::string error;
        EXPECT_FALSE(parse_type_of_query(text, query, error));
        EXPECT_NE(error, "");
    }
    TypeOfQuery query;
    std::string error;
    ASSERT_TRUE(parse_type_of_query("fd000000,16m", query, error));
    EXPECT_EQ(query.address, 0xFD000000u);
    EXPECT_EQ(query.size, 16 * MB);
    // The same query object is used again, so this also checks that the 16 MB size from the text
    // before is set back to 0.
    ASSERT_TRUE(parse_type_of_query("4G", query, error));
    EXPECT_EQ(query.address, 0x100000000ull);
    EXPECT_EQ(query.size, 0u);
}

TEST(TypeOf, TheProcessorIsCheckedAsForEveryRun) {
    SimMachine pentium = fresh_machine("natoma", "pentium");
    // The refusal shows in run.status, 6 for this processor and 5 for the v86 profile below, and
    // no answer is given.
    TypeOfResult result = type_of(pentium, {"0"});
    EXPECT_EQ(result.run.status, 6);
    EXPECT_EQ(result.answer, "");
    SimMachine v86 = fresh_machine("v86");
    EXPECT_EQ(type_of(v86, {"0"}).run.status, 5);
}

TEST(TypeOf, ThePageAttributeNoteOnlyWhereTheTableHoldsWriteCombining) {
    const std::string note =
        "The processor has page attributes (PAT): each mapping's attribute combines with the\n"
        "type shown (a write-combining mapping inside a UC range is write-combining).\n";
    struct Case {
        const char* what;
        bool pat; // CPUID 1 EDX bit 16
        bool table;
        uint64_t entries;
        bool noted;
    };
    // The table has eight entries of one byte, entry 0 lowest, and type 1 is write-combining. In
    // the first value the second-lowest byte is 01; in the second value 01 appears just in entry
    // 6, so a look at the low half alone would miss it. The reset value has no 01. The last two
    // cases lack either the register or the CPUID bit, and both still get the plain answer.
    const Case cases[] = {
        {"entry 1 WC, as Linux sets it", true, true, 0x0007010600070106ull, true},
        {"WC in the high half only", true, true, 0x0001040600070406ull, true},
        {"the reset value (nopat)", true, true, 0x0007040600070406ull, false},
        {"no table answers", true, false, 0, false},
        {"no PAT (Pentium Pro)", false, true, 0x0007010600070106ull, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, so that the added feature bit stays out of the shared definition. The machine
        // holds a pointer to it, so it is declared first and outlives the machine.
        SimProcessorDefinition processor = *sim_processor_definition("ppro");
        if (c.pat) {
            processor.features |= 1u << 16;
        }
        SimMachine machine = fresh_machine();
        machine.custom_processor = &processor;
        if (c.table) {
            machine.msrs[0x277] = c.entries;
        }
        TypeOfResult result = type_of(machine, {"A0000"});
        EXPECT_EQ(result.answer, "000A0000..000BFFFF: UC  fixed 259h\n" + (c.noted ? note : ""));
    }
}

TEST(TypeOf, CoveredRangeNotices) {
    struct Case {
        std::vector<std::string> commands;
        std::vector<std::string> notices;
    };
    // A notice concerns the range being programmed, not one that was there before: WC under an
    // existing UC range gives one, the same two ranges in the opposite order give none. In the
    // second case range 2 covers E0200000..E03FFFFF, the upper half of the new range. Programming
    // WT over range 0 adds no notice, so the third list holds just the one for range 3. Setting
    // range 2 again as WB leaves no stronger type above it.
    const Case cases[] = {
        {{"2/E0000000,256M:UC", "E0000000,4M"},
         {"E0000000..E03FFFFF (variable range 1, WC) stays UC: variable range 2 (UC) covers it"}},
        {{"2/E0200000,2M:UC", "E0000000,4M"},
         {"part of E0000000..E03FFFFF (variable range 1, WC) stays UC: variable range 2 (UC) "
          "covers that part"}},
        // WT over WB is WT: a new WB range under a WT one.
        {{"2/0,4M:WT", "2/0,4M:WT", "3/0,2M:WB"},
         {"00000000..001FFFFF (variable range 3, WB) stays WT: variable range 2 (WT) covers it"}},
        {{"2/0,4M:UC", "2/0,4M:WB"}, {}},
        {{"E0000000,4M", "2/E0000000,4M:UC"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands.back());
        SimMachine machine = fresh_machine();
        Outcome outcome = run_params(machine, c.commands);
        EXPECT_EQ(outcome.result.status, 0);
        // The whole list is compared, so an extra notice from an earlier command of the same run
        // fails the test too.
        EXPECT_EQ(outcome.result.notices, c.notices);
    }
}

} // namespace
