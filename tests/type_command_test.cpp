// T on the simulated machine, and the covered range's mark and notice: what
// a user asks "did my change take effect?" with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/program.h"
#include "mtrr/memory_range_checks.h"
#include "platform/linux/linux_console.h"
#include "support/test_machine.h"

namespace {

const uint64_t MB = 0x100000;

// Redirected, so that the answer arrives in outcome.stream and can be compared as a whole.
Outcome run_redirected(SimMachine& machine, const std::vector<std::string>& params,
                       int16_t country = 1) {
    RunSetup setup;
    setup.params = params;
    setup.redirected = true;
    setup.country = country;
    return run(machine, setup);
}

// The screen's variable-range lines, from row 21 on.
std::vector<std::string> variable_lines(const std::string& screen) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (int row = 1; at < screen.size(); ++row) {
        size_t end = screen.find('\n', at);
        // On a last line without a line feed, end is npos and the count is still large enough for
        // substr to take the rest.
        std::string line = screen.substr(at, end - at);
        // Range lines begin with a one-digit number and a colon. For a line of one character,
        // line[1] is the terminating null, so it does not match.
        if (row > 20 && !line.empty() && line[1] == ':') {
            lines.push_back(line);
        }
        at = end == std::string::npos ? screen.size() : end + 1;
    }
    return lines;
}

TEST(TypeCommand, AnswersPartByPart) {
    struct Case {
        const char* what;
        std::vector<std::string> commands; // run first, on the reset machine
        void (*change)(SimMachine&);       // then registers set directly
        std::vector<std::string> params;
        int16_t country;
        std::string answer;
    };
    // Without a size the answer is the whole part around the address, with a size it is cut to the
    // query. E0200000,4M ends at E05FFFFF, but range 1 ends at E03FFFFF, so the answer splits at
    // E0400000. The undefined overlap starts at 1 MB, because the fixed ranges decide below it,
    // and ends with the 4 MB range. In the last case the default type reported for E0000000 also
    // shows that the parameter after T was not carried out as a region command.
    const Case cases[] = {
        {"a fixed range, the whole part",
         {},
         nullptr,
         {"TA0000"},
         1,
         "000A0000..000BFFFF: UC  fixed 259h\n"},
        {"a variable range into the default type",
         {"E0000000,4M"},
         nullptr,
         {"TE0200000,4M"},
         1,
         "E0200000..E03FFFFF: WC  variable 1\n"
         "E0400000..E05FFFFF: UC  default type\n"},
        {"the default type's part runs to the top of the 36 address bits",
         {},
         nullptr,
         {"TE0400000"},
         1,
         "04000000..FFFFFFFFF: UC  default type\n"},
        {"MTRRs off",
         {},
         [](SimMachine& m) { m.msrs[0x2FF] = 0x006; },
         {"TE0000000,1000"},
         1,
         "E0000000..E0000FFF: UC  MTRRs off\n"},
        {"an undefined overlap, left by another program",
         {},
         [](SimMachine& m) { put_range(m, 1, 0, 4 * MB, 1); },
         {"T100000"},
         1,
         "00100000..003FFFFF: ??  variables 0 (WB) and 1 (WC): undefined\n"},
        {"UC over WC, in German, typed in small letters",
         {"2/E0000000,256M:UC", "E0000000,4M"},
         nullptr,
         {"te0000000,8m"},
         49,
         "E0000000..E03FFFFF: UC  variable 1 (WC) und 2 (UC)\n"
         "E0400000..E07FFFFF: UC  variabel 2\n"},
        {"German names of the other rules",
         {},
         [](SimMachine& m) { m.msrs[0x2FF] = 0xC00; },
         {"TF0000,20000"},
         49,
         "000F0000..000F7FFF: WP  fest 26Eh\n"
         "000F8000..000FFFFF: WP  fest 26Fh\n"
         "00100000..0010FFFF: WB  variabel 0\n"},
        {"T alone takes the next parameter, which never runs",
         {},
         nullptr,
         {"T", "E0000000,4M", "T", "$10M"},
         1,
         "E0000000..E03FFFFF: UC  default type\n"
         "00100000..03FFFFFF: WB  variable 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimMachine machine = machine_after(c.commands, c.change);
        // Copied after the preparation, so that the comparison below sees just what T itself
        // changes.
        SimMachine before = machine;
        Outcome outcome = run_redirected(machine, c.params, c.country);
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_EQ(outcome.stream, c.answer);
        EXPECT_TRUE(machine.same_state(before)); // range 1 not programmed
    }
}

TEST(TypeCommand, RangesItRefuses) {
    struct Case {
        std::vector<std::string> params;
        int status;
    };
    // T100000000 is 2^32, the first address that needs more than 32 bits. Status 4 belongs to the
    // unknown type name XX, while the known type UC gets as far as T's own refusal, status 1.
    const Case cases[] = {
        {{"T"}, 1},               // no range: the last parameter
        {{"V", "T"}, 1},          // nor after another command
        {{"T,4M"}, 1},            // no address
        {{"TE0000000,"}, 1},      // an empty size
        {{"TE0000000,0"}, 1},     // holds no address
        {{"T100000000"}, 1},      // beyond 32 bits, as the region command
        {{"TA0000:UC"}, 1},       // T takes no memory type
        {{"TA0000:XX"}, 4},       // looked up first, as for every command
        {{"T", "A0000,1M,1"}, 1}, // the next parameter is T's, however it reads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.back());
        SimMachine machine = fresh_machine();
        SimMachine before = machine;
        Outcome outcome = run_params(machine, c.params);
        EXPECT_EQ(outcome.result.status, c.status);
        // This compares the whole first parameter, so the state is checked for the two cases that
        // begin with T alone; the others are checked for their status.
        if (c.params.front() == "T") {
            EXPECT_TRUE(machine.same_state(before));
        }
    }
}

TEST(TypeCommand, AtThePromptTheLinesStayUntilAKey) {
    SimMachine machine = fresh_machine();
    RunSetup setup;
    setup.input = "T A0000\nx\n"; // the x is the key; the empty line then ends
    setup.redirected = true;
    Outcome outcome = run(machine, setup);
    EXPECT_EQ(outcome.result.status, 0); // an x read as a command would be error 1
    // The leading line feed requires the answer to start on a line of its own; find() allows for
    // whatever else the interactive run prints.
    EXPECT_NE(outcome.stream.find("\n000A0000..000BFFFF: UC  fixed 259h\n"), std::string::npos);
}

TEST(CoveredRange, TheStatusScreenMarksACoveredRange) {
    struct Case {
        const char* what;
        std::vector<std::string> commands;
        int16_t country;
        std::vector<std::string> lines;
    };
    // Megabytes are whole numbers: E0000000h is 3584 MB and 4 MB more is 3588, while A0000h and
    // C0000h both come out as 0. The mark goes to the range whose own type loses: WC under UC, or
    // WB under WT. A UC range inside the larger WB range 0 marks neither of them, and range 1 at
    // A0000 gets no mark although range 0 overlaps it.
    const Case cases[] = {
        {"UC over a new WC range",
         {"2/E0000000,256M:UC", "E0000000,4M"},
         1,
         {"0:00000000..03FFFFFF: WB    0 MB ..    64 MB",
          "1:E0000000..E03FFFFF: WC 3584 MB ..  3588 MB  stays UC: range 2",
          "2:E0000000..EFFFFFFF: UC 3584 MB ..  3840 MB"}},
        {"WT over a new WB range, in German",
         {"2/E0000000,256M:WT", "E0000000,4M:WB"},
         49,
         {"0:00000000..03FFFFFF: WB    0 MB ..    64 MB",
          "1:E0000000..E03FFFFF: WB 3584 MB ..  3588 MB  bleibt WT: Bereich 2",
          "2:E0000000..EFFFFFFF: WT 3584 MB ..  3840 MB"}},
        {"a UC hole in the RAM's range covers nothing",
         {"2/1000000,1M:UC"},
         1,
         {"0:00000000..03FFFFFF: WB    0 MB ..    64 MB",
          "2:01000000..010FFFFF: UC   16 MB ..    17 MB"}},
        {"below 1 MB the fixed ranges decide",
         {"1/A0000,20000"},
         1,
         {"0:00000000..03FFFFFF: WB    0 MB ..    64 MB",
          "1:000A0000..000BFFFF: WC    0 MB ..     0 MB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimMachine machine = fresh_machine();
        // This run programs the registers; the screen examined is that of the second run, which
        // gets Z alone on the same machine.
        ASSERT_EQ(run_params(machine, c.commands).result.status, 0);
        RunSetup setup;
        setup.params = {"Z"};
        setup.country = c.country;
        EXPECT_EQ(variable_lines(run(machine, setup).screen), c.lines);
    }
}

// Where no platform takes the notice (DOS), a parameter run leaves it
// standing on the screen; in interactive use the next status screen marks
// the range instead.
Outcome run_without_notice_hook(SimMachine& machine, const std::vector<std::string>& params,
                                const std::string& input = "") {
    RunRequest request;
    request.machine = &machine;
    request.params = params;
    request.console.output = ConsoleOutput::ScreenOnly;
    request.console.input = ConsoleInput::Memory;
    request.console.input_text = input;
    Outcome outcome;
    outcome.result = run_in_program(request, [] {
        // Cleared inside the frame, directly before command_loop(), so that nothing set up before
        // the body can put the hook back.
        covered_range_notice = nullptr;
        command_loop();
    });
    outcome.screen = screen_text(linux_screen());
    return outcome;
}

TEST(CoveredRange, AParameterRunLeavesTheNoticeOnTheScreen) {
    struct Case {
        std::vector<std::string> params;
        std::string notice; // "" for none
    };
    // A 256 MB range 2 at E0000000 holds the whole new range, and a 4 MB one just its start, hence
    // "partly". L makes the notice German without a country being set. The expected text for
    // FRAME,4M implies an address inside range 2. A range from D0000000 ends at DFFFFFFF, directly
    // below the new one, and gives no notice.
    const Case cases[] = {
        {{"2/E0000000,256M:UC", "E0000000,4M"}, "range 1 is WC but stays UC: range 2 covers it"},
        {{"2/E0000000,4M:UC", "E0000000,256M"},
         "range 1 is WC but partly UC: range 2 covers part of it"},
        {{"L", "2/E0000000,256M:UC", "FRAME,4M"},
         "Bereich 1 ist WC, bleibt aber UC: Bereich 2 deckt ihn ab"},
        {{"2/D0000000,256M:UC", "E0000000,4M"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.back());
        SimMachine machine = fresh_machine();
        Outcome outcome = run_without_notice_hook(machine, c.params);
        // The notice stands in the first of the 25 rows and the other 24 are empty; with no notice
        // the screen is blank.
        EXPECT_EQ(outcome.result.status, 0);
        // One line, and nothing else on the screen.
        EXPECT_EQ(outcome.screen, c.notice + std::string(25, '\n'));
    }
    SimMachine machine = fresh_machine();
    ASSERT_EQ(run_params(machine, {"2/E0000000,256M:UC"}).result.status, 0);
    // The same overlap typed at the prompt: the first line programs range 1, the empty one ends
    // the run. The notice's word "covers" must be absent, and the status line carries the mark
    // instead.
    Outcome typed = run_without_notice_hook(machine, {}, "E0000000,4M\n\n");
    EXPECT_EQ(typed.screen.find("covers"), std::string::npos);
    EXPECT_NE(typed.screen.find("1:E0000000..E03FFFFF: WC 3584 MB ..  3588 MB  stays UC: range 2"),
              std::string::npos);
}

} // namespace
