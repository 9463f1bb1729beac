// The memtap command's options, where the state file lives and the country
// code that the locale gives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/linux_services.h"
#include "platform/linux/options.h"

namespace {

TEST(Options, OptionsAndCommandsAreSeparatedAndCommandsKeepTheirOrder) {
    Options options;
    std::string error;
    ASSERT_TRUE(parse_options({"V", "--trace", "E0000000,4M", "--state=/tmp/m.json", "--reset",
                               "-x", "--profile=orion", "--cpu=pentium2", "--print-screen", "Q"},
                              options, error))
        << error;
    EXPECT_EQ(options.commands, (std::vector<std::string>{"V", "E0000000,4M", "-x", "Q"}));
    EXPECT_TRUE(options.trace);
    EXPECT_TRUE(options.reset);
    EXPECT_TRUE(options.print_screen);
    EXPECT_EQ(options.state_path, "/tmp/m.json");
    EXPECT_EQ(options.profile, "orion");
    EXPECT_EQ(options.cpu, "pentium2");
    EXPECT_FALSE(options.help || options.version || options.list_profiles || options.list_cpus);
}

TEST(Options, Lists) {
    Options options;
    std::string error;
    ASSERT_TRUE(parse_options({"--profile=list", "--cpu=list"}, options, error));
    EXPECT_TRUE(options.list_profiles);
    EXPECT_TRUE(options.list_cpus);
    EXPECT_TRUE(options.profile.empty());
    EXPECT_NE(profile_list_text().find("orion"), std::string::npos);
    EXPECT_NE(cpu_list_text().find("ppro"), std::string::npos);
}

TEST(Options, BadOptionsGiveAMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--"}, "unknown option '--'"},
        {{"--Reset"}, "unknown option '--Reset'"},
        {{"--state"}, "option --state needs a value: --state=FILE"},
        {{"--state="}, "option --state needs a value"},
        {{"--profile"}, "option --profile needs a value: --profile=NAME"},
        {{"--profile=triton"}, "unknown profile 'triton'"},
        {{"--cpu=686"}, "unknown processor '686'"},
        {{"--reset=yes"}, "option --reset takes no value"},
        {{"--help=me"}, "option --help takes no value"},
        {{"Q", "--trace", "--print-screen=1"}, "option --print-screen takes no value"},
    };
    for (const Case& c : cases) {
        Options options;
        std::string error;
        EXPECT_FALSE(parse_options(c.args, options, error)) << c.args.back();
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(Options, StateFilePathPrecedence) {
    struct Case {
        const char* option;
        StateEnvironment environment;
        const char* path;
        bool told; // named by the user: memtap creates no folder for it
    };
    const Case cases[] = {
        {"/s/opt.json", {"/s/env.json", "/xdg", "/home/u"}, "/s/opt.json", true},
        {"", {"/s/env.json", "/xdg", "/home/u"}, "/s/env.json", true},
        {"", {"", "/xdg", "/home/u"}, "/xdg/memtap/machine.json", false},
        {"", {"", "/xdg/", "/home/u"}, "/xdg/memtap/machine.json", false},
        {"", {"", "relative/xdg", "/home/u"}, "/home/u/.local/state/memtap/machine.json", false},
        {"", {"", "", "/home/u"}, "/home/u/.local/state/memtap/machine.json", false},
        {"relative.json", {"", "", ""}, "relative.json", true},
    };
    for (const Case& c : cases) {
        Options options;
        options.state_path = c.option;
        std::string path, error;
        bool told = !c.told;
        EXPECT_TRUE(state_file_path(options, c.environment, path, told, error)) << error;
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(told, c.told) << c.path;
    }
    Options options;
    std::string path, error;
    bool told = false;
    EXPECT_FALSE(state_file_path(options, {"", "", ""}, path, told, error));
    EXPECT_NE(error.find("HOME is not set"), std::string::npos) << error;
}

TEST(Country, TheLocalesTerritoryGivesTheTelephoneCode) {
    struct Case {
        const char* locale;
        int16_t country;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", 49}, {"de_DE@euro", 49},  {"en_DE", 49},
        {"de_AT.UTF-8", 43}, {"de_CH", 41},       {"fr_CH.UTF-8", 41},
        {"en_US.UTF-8", 1},  {"en_GB.UTF-8", 44}, {"fr_FR", 33},
        {"de", 1},           {"de_", 1},          {"C", 1},
        {"POSIX", 1},        {"C.UTF-8", 1},      {"", 1},
        {"sr_RS", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(country_from_locale_name(c.locale), c.country) << c.locale;
    }
}

TEST(Country, LcAllBeforeLcMessagesBeforeLang) {
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        int16_t country;
    };
    // nullptr: not set; "": set but empty, which does not count.
    const Case cases[] = {
        {"de_DE.UTF-8", "en_GB", "fr_FR", 49}, {"C", "de_DE", "de_DE", 1},
        {nullptr, "de_AT", "fr_FR", 43},       {"", "de_AT", "fr_FR", 43},
        {nullptr, nullptr, "de_CH.UTF-8", 41}, {"", "", "de_DE", 49},
        {nullptr, nullptr, nullptr, 1},
    };
    const char* const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[3];
    bool was_set[3];
    for (int i = 0; i < 3; ++i) {
        const char* value = std::getenv(names[i]);
        was_set[i] = value != nullptr;
        saved[i] = was_set[i] ? value : "";
    }
    for (const Case& c : cases) {
        const char* values[] = {c.lc_all, c.lc_messages, c.lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i] == nullptr) {
                unsetenv(names[i]);
            } else {
                setenv(names[i], values[i], 1);
            }
        }
        EXPECT_EQ(country_from_locale(), c.country)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    for (int i = 0; i < 3; ++i) {
        if (was_set[i]) {
            setenv(names[i], saved[i].c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
}

} // namespace
