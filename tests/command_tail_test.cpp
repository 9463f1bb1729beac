// The arguments of the memtap command as the program's parameters: split as
// the DOS command tail is, and counted within 16 bits.
#include <gtest/gtest.h>

#include "platform/linux/command_tail.h"

namespace {

using Words = std::vector<std::string>;

TEST(CommandTail, ArgumentsSplitIntoRunsOfCharactersAboveBlank) {
    struct Case {
        Words args;
        Words parameters;
    };
    const Case cases[] = {
        {{"V", "Z"}, {"V", "Z"}},
        {{"V Z"}, {"V", "Z"}},
        {{"", "Z"}, {"Z"}}, // an empty shell variable skips nothing
        {{" ", "Z"}, {"Z"}},
        {{""}, {}}, // no parameter at all: interactive use
        {{"  E0000000,4M\t:UC \n"}, {"E0000000,4M", ":UC"}},
        {{"a\x01"
          "b\x1f"
          "c\x7f"
          "d"},
         {"a", "b",
          "c\x7f"
          "d"}}, // control characters split
        {{"Gr\xC3\xB6\xC3\x9F"
          "e x"},
         {"Gr\xC3\xB6\xC3\x9F"
          "e",
          "x"}}, // bytes above 7Fh stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(command_tail_parameters(c.args), c.parameters);
    }
}

TEST(CommandTail, MoreParametersThanA16BitCountHoldsAreRefused) {
    std::string error;
    Words parameters;
    Words most(MAX_PARAMETERS, "V");
    EXPECT_TRUE(command_tail(most, parameters, error));
    EXPECT_EQ(parameters.size(), 32767u);
    // The count is taken after the split: one argument can hold two.
    Words too_many = most;
    too_many.back() = "V Z";
    EXPECT_FALSE(command_tail(too_many, too_many, error));
    EXPECT_EQ(error, "32768 commands given; at most 32767 can be counted");
    EXPECT_TRUE(too_many.empty());
}

} // namespace
