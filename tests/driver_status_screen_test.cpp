// The status screen's composition: the empty row between the screen and the
// prompt. (Which chipset part stands under the banner: pci_screen_test.)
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

} // namespace
