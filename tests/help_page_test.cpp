// The help page: both pages byte for byte, the language key and the keys
// that return.
#include <gtest/gtest.h>

#include "support/golden.h"
#include "support/test_machine.h"

namespace {

// Runs H as a parameter with the given keys typed on the help page (one key
// per line), standard output redirected so that the page text can be seen
// exactly as written.
Outcome help(SimMachine& machine, const std::string& keys, int16_t country,
             const std::vector<std::string>& more = {}) {
    RunSetup setup;
    setup.params = {"H"};
    setup.params.insert(setup.params.end(), more.begin(), more.end());
    setup.input = keys;
    setup.country = country;
    setup.redirected = true;
    return run(machine, setup);
}

std::string golden_page(const char* name) {
    SimMachine machine = fresh_machine();
    return help(machine, "x\n", std::string(name) == "de" ? 49 : 1).stream;
}

TEST(HelpPage, BothPagesByteForByte) {
    compare_with_golden("help_en.txt", golden_page("en"));
    compare_with_golden("help_de.txt", golden_page("de"));
}

TEST(HelpPage, OnTheScreenInTheColoursInForce) {
    // Not redirected: the page fills rows 1 to 24 and its last line stands on
    // row 25 until the exit handler blanks that row.
    SimMachine machine = fresh_machine();
    RunSetup setup;
    setup.params = {"H"};
    setup.input = "x\n";
    Outcome outcome = run(machine, setup);
    // The screen shows the lines without their trailing blanks.
    std::string page = golden_page("en");
    std::string first_24;
    for (size_t start = 0, end; (end = page.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::string line = page.substr(start, end - start);
        line.erase(line.find_last_not_of(' ') + 1);
        first_24 += line + "\n";
    }
    EXPECT_EQ(outcome.screen, first_24 + "\n");
    EXPECT_EQ(outcome.model.cells[0][0].attribute, 0x07); // no banner was drawn

    // After a status screen the page is black on light gray.
    setup.params = {"Z", "H"};
    outcome = run(machine, setup);
    EXPECT_EQ(outcome.model.cells[0][0].attribute, 0x70);
    EXPECT_EQ(outcome.screen, first_24 + "\n");
}

TEST(HelpPage, LSwitchesTheLanguageAndTheChoiceStays) {
    std::string english = golden_page("en");
    std::string german = golden_page("de");
    SimMachine machine = fresh_machine();

    // Every L writes the other page once more; l counts as L.
    EXPECT_EQ(help(machine, "l\nx\n", 1).stream, english + german);
    EXPECT_EQ(help(machine, "L\nL\nq\n", 1).stream, english + german + english);

    // The language chosen on the page is the language of what follows.
    Outcome after = help(machine, "L\nx\n", 1, {"X"});
    EXPECT_EQ(after.result.status, 1);
    EXPECT_EQ(after.stream, english + german +
                                "Pentium Pro Chipset / Memory Type Range Register\n"
                                "Fehler bei der Eingabe\n");
}

TEST(HelpPage, EveryOtherKeyReturnsAtOnce) {
    std::string english = golden_page("en");
    // Enter, Esc, another letter, a key without a character, the end of input.
    for (const std::string& keys :
         std::vector<std::string>{"\n", "\x1b\n", "m\n", std::string(1, 0) + "\n", ""}) {
        SimMachine machine = fresh_machine();
        Outcome outcome = help(machine, keys, 1, {"Q"});
        EXPECT_EQ(outcome.result.status, 0);
        EXPECT_EQ(outcome.stream, english)
            << "keys " << static_cast<int>(keys.empty() ? -1 : keys[0]);
    }
}

} // namespace
