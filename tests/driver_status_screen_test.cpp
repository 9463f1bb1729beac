// The status screen's composition: which chipset part stands under the
// banner, and the empty row between the screen and the prompt.
#include <gtest/gtest.h>

#include "support/test_machine.h"

namespace {

// Columns 1..39 of a row (1-based), trailing blanks removed: the chipset part.
std::string left_part(const Outcome& outcome, int row) {
    std::string text = screen_row(outcome.model, row - 1).substr(0, 39);
    return text.erase(text.find_last_not_of(' ') + 1);
}

TEST(StatusScreen, ChipsetPartChosenByTheHostBridge) {
    // Natoma and Orion show their blocks; another Intel bridge gets one line;
    // a bridge of another vendor gets nothing, even with a Natoma device id.
    struct Case {
        const char* profile;
        int16_t country;
        const char* row_3;
        const char* row_4;
    };
    const Case cases[] = {
        {"natoma", 1, " Natoma Chipset (82C440FX), Rev:2", "****** Natoma Configuration *********"},
        {"orion", 49, "Orion Chipset (82C450), Rev:", "****** Orion  Konfiguration *********"},
        {"other-intel-bridge", 1, "unknown PPro Chipset", ""},
        {"other-intel-bridge", 49, "Unbekannter Intel PPro-Chipsatz", ""},
        {"foreign-natoma", 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.country));
        SimMachine machine = fresh_machine(c.profile);
        RunSpec spec;
        spec.params = {"Z"};
        spec.country = c.country;
        Outcome outcome = run(machine, spec);
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_EQ(left_part(outcome, 3).substr(0, std::string(c.row_3).size()), c.row_3);
        EXPECT_EQ(left_part(outcome, 4), c.row_4);
        if (c.row_4[0] == 0) {
            for (int row = 5; row <= 11; ++row) {
                EXPECT_EQ(left_part(outcome, row), "") << "row " << row;
            }
        }
    }
}

TEST(StatusScreen, AnEmptyRowStandsBetweenTheScreenAndThePrompt) {
    SimMachine machine = fresh_machine();
    RunSpec spec;
    spec.input = "q\n";
    Outcome outcome = run(machine, spec);
    EXPECT_EQ(screen_row(outcome.model, 20).rfind("0:00000000..03FFFFFF: WB", 0), 0u);
    EXPECT_EQ(screen_row(outcome.model, 21), "");
    EXPECT_EQ(screen_row(outcome.model, 22).rfind("Input   V[:xx]", 0), 0u);
}

} // namespace
