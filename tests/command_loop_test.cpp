// The command loop, its dispatch and the fatal errors, seen as a user sees
// them: the screen, the redirected stream and the exit status.
#include <gtest/gtest.h>

#include "driver/program.h"
#include "platform/errors.h"
#include "support/test_machine.h"

namespace {

const char TITLE[] = "Pentium Pro Chipset / Memory Type Range Register";

std::string row(const Outcome& outcome, int number) {
    return screen_row(outcome.model, number - 1);
}

Outcome interactive(SimMachine& machine, const std::string& input, int16_t country = 1) {
    RunSetup setup;
    setup.input = input;
    setup.country = country;
    return run(machine, setup);
}

TEST(ErrorReport, EveryMessageInBothLanguagesUnderTheBanner) {
    const struct {
        ErrorCode code;
        const char* german;
        const char* english;
    } cases[] = {
        {INPUT_ERROR, "Fehler bei der Eingabe", "Input Error"},
        {MSR_READ_FAULT, "Oh Schreck, Schutzverletzung", "Oh dear, Protection Fault"},
        {MSR_WRITE_FAULT, "Oh Schreck, Schutzverletzung", "Oh dear, Protection Fault"},
        {BAD_MEMORY_TYPE, "Unbekanntes Attribut", "Unknown attribut"},
        {VIRTUAL_MODE, "Virtueller Modus: EMM386, QEMM, Window-DOS-Box => abgebrochen",
         "Virtual mode: EMM386, QEMM, Window-DOS-Box) => break"},
        {WRONG_PROCESSOR, "Sorry, ich bin nur für PPro zuständig",
         "Sorry, I'm only responsible for PPro"},
        {NO_FRAME_SIZE, "Framebuffer-Größe nicht bestimmbar", "Framebuffer size not detected"},
        {NO_FRAME_BUFFER, "Keinen Framebuffer gefunden oder unzulässige Adresse",
         "No framebuffer detected or illegal address"},
    };
    SimMachine machine = fresh_machine();
    for (const auto& c : cases) {
        for (bool in_german : {true, false}) {
            Outcome outcome = run_body(
                machine, [&] { report_error(c.code); }, in_german);
            SCOPED_TRACE(std::string(c.english) + (in_german ? " (German)" : " (English)"));
            EXPECT_EQ(outcome.result.status, c.code);
            EXPECT_EQ(row(outcome, 1), TITLE);
            EXPECT_EQ(row(outcome, 2), in_german ? c.german : c.english);
            // Title and message black on a light gray band; the rest blank in the
            // normal colours, the cursor at the start of row 3.
            EXPECT_EQ(outcome.model.cells[0][79].attribute, 0x70);
            EXPECT_EQ(outcome.model.cells[1][0].attribute, 0x70);
            for (int r = 3; r <= 25; ++r) {
                EXPECT_EQ(row(outcome, r), "");
                EXPECT_EQ(outcome.model.cells[r - 1][0].attribute, 0x07);
            }
            EXPECT_EQ(outcome.model.cursor_row, 2);
            EXPECT_EQ(outcome.model.cursor_column, 0);
        }
    }
}

TEST(ErrorReport, RedirectedOutputReceivesBannerAndMessageAndTheScreenEndsBlank) {
    SimMachine machine = fresh_machine();
    RunSetup setup;
    setup.params = {"X"};
    setup.redirected = true;
    Outcome outcome = run(machine, setup);
    EXPECT_EQ(outcome.result.status, 1);
    EXPECT_EQ(outcome.stream, std::string(TITLE) + "\nInput Error\n");
    for (int r = 1; r <= 25; ++r) {
        EXPECT_EQ(row(outcome, r), "") << "row " << r;
    }
}

TEST(CommandLoop, WaysToEndAndTheirStatus) {
    const struct {
        std::vector<std::string> params;
        std::string input; // used when params is empty
        int status;
    } cases[] = {
        {{}, "\n", 0},     // an empty line ends
        {{}, "q\n", 0},    // Q ends
        {{}, "   \n", 1},  // blanks are not empty: a region command without a number
        {{}, " q\n", 1},   // a leading blank makes a region command
        {{}, "Q:XX\n", 4}, // the memory type is looked up first
        {{}, "Q:WC\n", 0},
        {{}, "?x\n", 1},
        {{}, "", 0},    // end of input reads as an empty line
        {{"L"}, "", 0}, // after the last parameter
        {{"L", "Q", "X"}, "", 0},
        {{"L", "X", "Q"}, "", 1},
        {{","}, "", 1}, // empty base
        {{"1/"}, "", 1},
    };
    for (const auto& c : cases) {
        SimMachine machine = fresh_machine();
        RunSetup setup;
        setup.params = c.params;
        setup.input = c.input;
        Outcome outcome = run(machine, setup);
        EXPECT_EQ(outcome.result.status, c.status)
            << "params " << c.params.size() << " input '" << c.input << "'";
        EXPECT_FALSE(outcome.result.crashed) << outcome.result.crash_message;
    }
}

// A command cut by a length limit never runs: a parameter beyond the 255
// characters of the command, a line from a pipe or a file beyond the 126 of
// the line input. Cut among its zeros, 0/0,0...064M:UC would have size 0
// and switch off the firmware's RAM range 0.
TEST(CommandLoop, ACommandCutByALengthLimitIsAnInputErrorAndChangesNothing) {
    const struct {
        bool typed; // a line of the input, else a parameter
        size_t length;
        int status;
    } cases[] = {
        {false, 255, 0}, {false, 256, 1}, {false, 300, 1},
        {true, 126, 0},  {true, 127, 1},  {true, 258, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.typed ? "line of " : "parameter of ") + std::to_string(c.length));
        const std::string command = "0/0," + std::string(c.length - 10, '0') + "64M:UC";
        SimMachine machine = fresh_machine();
        const SimMachine before = machine;
        RunSetup setup;
        if (c.typed) {
            setup.input = command + "\n";
        } else {
            setup.params = {command};
        }
        Outcome outcome = run(machine, setup);
        EXPECT_EQ(outcome.result.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(machine.msrs[0x200], 0u); // range 0 from 0, now UC: it ran whole
        } else {
            EXPECT_EQ(row(outcome, 1), TITLE);
            EXPECT_EQ(row(outcome, 2), "Input Error");
            EXPECT_TRUE(machine.same_state(before));
        }
    }
}

TEST(CommandLoop, InteractiveShowsStatusScreenAndPromptInTheLanguageOfTheCountry) {
    const struct {
        int16_t country;
        const char* prompt;
    } cases[] = {
        {49, "Eingabe V[:xx] für VGA-Bereich oder [n/]base,size[:xx], H)ilfe, Q)uit:"},
        {43, "Input   V[:xx] for VGA Area or [n]/base,size[:xx], h)elp, q)uit:"},
        {41, "Input   V[:xx] for VGA Area or [n]/base,size[:xx], h)elp, q)uit:"},
        {1, "Input   V[:xx] for VGA Area or [n]/base,size[:xx], h)elp, q)uit:"},
    };
    for (const auto& c : cases) {
        SimMachine machine = fresh_machine();
        // The typed Q is echoed after the prompt; the exit handler then blanks
        // the rows from the cursor's row (the one below) down.
        Outcome outcome = interactive(machine, "q\n", c.country);
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_EQ(row(outcome, 1), TITLE);
        EXPECT_NE(outcome.screen.find(std::string(c.prompt) + " q\n"), std::string::npos)
            << c.country << "\n"
            << outcome.screen;
    }
}

TEST(CommandLoop, LanguageSwitchAppliesToLaterScreensAndErrors) {
    SimMachine machine = fresh_machine();
    Outcome outcome = interactive(machine, "l\nx\n", 49);
    EXPECT_EQ(outcome.result.status, 1);
    EXPECT_EQ(row(outcome, 2), "Input Error");

    outcome = run_params(machine, {"L", "X"});
    EXPECT_EQ(row(outcome, 2), "Fehler bei der Eingabe");

    // L then Z: the status screen in the language the country did not choose.
    for (int16_t country : {1, 49}) {
        RunSetup setup;
        setup.params = {"L", "Z"};
        setup.country = country;
        outcome = run(machine, setup);
        EXPECT_EQ(row(outcome, 4).substr(0, 37), country == 49
                                                     ? "****** Natoma Configuration *********"
                                                     : "****** Natoma Konfiguration *********")
            << country;
    }
}

TEST(CommandLoop, ParametersRunSilentlyAndZLeavesTheStatusScreenStanding) {
    SimMachine machine = fresh_machine();
    for (const char* command : {"L", "V"}) {
        Outcome silent = run_params(machine, {command});
        EXPECT_EQ(silent.screen, std::string(25, '\n')) << command;
    }

    machine = fresh_machine();
    Outcome outcome = run_params(machine, {"V", "Z"});
    EXPECT_EQ(outcome.result.status, 0);
    EXPECT_EQ(row(outcome, 1), TITLE);
    EXPECT_EQ(row(outcome, 2).substr(0, 37), std::string(37, '*'));
    // V ran before Z drew the map (the VGA window is UC after reset).
    EXPECT_NE(outcome.screen.find("000A0000..000BFFFF: WC"), std::string::npos) << outcome.screen;
    // The screen stands above the cursor's row; from there down the rows are
    // blank in the normal colours.
    int cursor = outcome.model.cursor_row;
    ASSERT_GT(cursor, 20);
    EXPECT_EQ(row(outcome, 21).find("0:00000000..03FFFFFF: WB"), 0u);
    for (int r = 0; r < 25; ++r) {
        EXPECT_EQ(outcome.model.cells[r][0].attribute, r < cursor ? 0x70 : 0x07) << "row " << r + 1;
        if (r >= cursor) {
            EXPECT_EQ(row(outcome, r + 1), "") << "row " << r + 1;
        }
    }
}

TEST(CommandLoop, RedirectedOutputHasNoPromptButStillReadsALine) {
    SimMachine machine = fresh_machine();
    RunSetup setup;
    setup.input = "x\n";
    setup.redirected = true;
    Outcome outcome = run(machine, setup);
    EXPECT_EQ(outcome.result.status, 1); // the line was read and executed
    EXPECT_EQ(outcome.stream.find("Input   V"), std::string::npos);
    EXPECT_EQ(outcome.screen.find("Input   V"), std::string::npos);
    std::string ending = std::string(TITLE) + "\nInput Error\n";
    ASSERT_GE(outcome.stream.size(), ending.size());
    EXPECT_EQ(outcome.stream.substr(outcome.stream.size() - ending.size()), ending);
}

TEST(CommandLoop, HelpFromEveryFormOfTheCommand) {
    for (const char* command : {"?", "h", "H", "Help", "h:zz"}) {
        SimMachine machine = fresh_machine();
        Outcome outcome = run_params(machine, {command});
        EXPECT_EQ(outcome.result.status, 0) << command;
        EXPECT_EQ(row(outcome, 1).find("*********  memtap V1.1/tq Help Menu"), 0u) << command;
    }
}

TEST(CommandLoop, VirtualModeIsRefusedBeforeAnyCommand) {
    SimMachine machine = fresh_machine("v86");
    Outcome outcome = run_params(machine, {"V"});
    EXPECT_EQ(outcome.result.status, 5);
    EXPECT_EQ(row(outcome, 2), "Virtual mode: EMM386, QEMM, Window-DOS-Box) => break");
    EXPECT_TRUE(lines_starting_with(outcome.log, "wrmsr").empty());
}

TEST(CommandLoop, FastStringsOnOrOffByTheSecondLetter) {
    const struct {
        const char* command;
        const char* written;
    } cases[] = {
        {"M", "wrmsr 000001E0 low=00000000 high=00000000"},
        {"MX", "wrmsr 000001E0 low=00000000 high=00000000"},
        {"M1", "wrmsr 000001E0 low=00000000 high=00000000"},
        {"MO", "wrmsr 000001E0 low=00000004 high=00000000"},
        {"Moff", "wrmsr 000001E0 low=00000004 high=00000000"},
        {"m off", "wrmsr 000001E0 low=00000004 high=00000000"},
    };
    for (const auto& c : cases) {
        SimMachine machine = fresh_machine();
        Outcome outcome = run_params(machine, {c.command});
        EXPECT_EQ(outcome.result.status, 0) << c.command;
        EXPECT_EQ(lines_starting_with(outcome.log, "wrmsr"), std::vector<std::string>{c.written})
            << c.command;
    }
}

TEST(CommandLoop, MemoryTypeSuffixOfV) {
    // Everything after the first colon names the type, blanks and case aside.
    const struct {
        const char* command;
        int status;
        std::vector<std::string> written;
    } cases[] = {
        {"V", 0, {"wrmsr 00000259 low=01010101 high=01010101"}},
        {"v:wb", 0, {"wrmsr 00000259 low=06060606 high=06060606"}},
        {"V: w t", 0, {"wrmsr 00000259 low=04040404 high=04040404"}},
        {"V:UC", 0, {"wrmsr 00000259 low=00000000 high=00000000"}},
        // The first "??" is code 2, which the processor refuses.
        {"V:??", 3, {"wrmsr 00000259 low=02020202 high=02020202 faults"}},
        {"V:", 4, {}},
        {"V:WC:UC", 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        SimMachine machine = fresh_machine();
        Outcome outcome = run_params(machine, {c.command});
        EXPECT_EQ(outcome.result.status, c.status);
        EXPECT_EQ(lines_starting_with(outcome.log, "wrmsr 00000259"), c.written);
    }
}

} // namespace
