// The status screen's composition: the empty row between the screen and the
// prompt, and an error reported while the status window is set. (Which
// chipset part stands under the banner: pci_screen_test.)
#include <gtest/gtest.h>

#include "support/test_machine.h"

namespace {

TEST(StatusScreen, AnEmptyRowStandsBetweenTheScreenAndThePrompt) {
    SimMachine machine = fresh_machine();
    RunSetup setup;
    setup.input = "q\n";
    Outcome outcome = run(machine, setup);
    EXPECT_EQ(screen_row(outcome.model, 20).rfind("0:00000000..03FFFFFF: WB", 0), 0u);
    EXPECT_EQ(screen_row(outcome.model, 21), "");
    EXPECT_EQ(screen_row(outcome.model, 22).rfind("Input   V[:xx]", 0), 0u);
}

TEST(StatusScreen, AReadFaultInsideTheStatusWindowKeepsItsMessage) {
    // MTRRdefType is read while the window of columns 40..80, rows 2..13 is set:
    // the banner clears that window only and the message stands in it; the
    // exit handler blanks from the cursor's row on the screen, below it.
    SimMachine machine = fresh_machine();
    machine.msrs.erase(0x2FF);
    Outcome outcome = run_params(machine, {"Z"});
    EXPECT_EQ(outcome.result.status, 2);
    auto cells = [&](int row, int first, int last) {
        std::string text;
        for (int c = first; c <= last; ++c) {
            text += static_cast<char>(outcome.model.cells[row - 1][c - 1].character);
        }
        return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(cells(2, 40, 80), "Pentium Pro Chipset / Memory Type Range R");
    EXPECT_EQ(cells(3, 40, 80), "egister");
    EXPECT_EQ(cells(4, 40, 80), "Oh dear, Protection Fault");
    EXPECT_EQ(outcome.model.cells[3][39].attribute, 0x70);
    // The chipset block to the left of the window is still there.
    EXPECT_EQ(cells(3, 1, 39), " Natoma Chipset (82C440FX), Rev:2");
    for (int r = 5; r <= 25; ++r) {
        EXPECT_EQ(screen_row(outcome.model, r - 1), "") << "row " << r;
    }
}

} // namespace
