// The memtap command's options, where the state file lives and the country
// code that the locale gives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/linux_services.h"
#include "platform/linux/options.h"

namespace {

TEST(Options, OptionsAndCommandsAreSeparatedAndCommandsKeepTheirOrder) {
    // Also under POSIXLY_CORRECT, which would otherwise end the options at
    // the first command.
    for (bool posix : {false, true}) {
        if (posix) {
            setenv("POSIXLY_CORRECT", "1", 1);
        }
        Options options;
        std::string error;
        // The list mixes the forms on purpose: a value as the next argument, a value after "=",
        // the abbreviation --res, and commands between options. After "--" everything is a
        // command, even --help and a single "-".
        ASSERT_TRUE(parse_options({"V", "--trace", "E0000000,4M", "--state", "/tmp/m.json", "--res",
                                   "--profile=orion", "--cpu", "pentium2", "--print-screen", "Q",
                                   "--", "-16M,16M:UC", "--help", "-"},
                                  options, error))
            << error;
        // The environment belongs to the whole process, so the variable is removed again before
        // later tests parse options.
        unsetenv("POSIXLY_CORRECT");
        EXPECT_EQ(options.commands,
                  (std::vector<std::string>{"V", "E0000000,4M", "Q", "-16M,16M:UC", "--help", "-"}))
            << posix;
        EXPECT_TRUE(options.trace && options.reset && options.print_screen);
        EXPECT_EQ(options.state_path, "/tmp/m.json");
        EXPECT_EQ(options.profile, "orion");
        EXPECT_EQ(options.cpu, "pentium2");
        // The --help behind "--" must not set its flag, and a real profile or processor name must
        // not set the list flags.
        EXPECT_FALSE(options.help || options.version || options.list_profiles || options.list_cpus);
    }
}

TEST(Options, ShortFormsAndAbbreviations) {
    struct Case {
        std::vector<std::string> args;
        bool help, version;
    };
    // "-hV" is a group of two short options and sets both flags. The long forms are abbreviations
    // that fit just one option.
    const Case cases[] = {
        {{"-h"}, true, false},    {{"-V"}, false, true},     {{"-hV"}, true, true},
        {{"--hel"}, true, false}, {{"--vers"}, false, true},
    };
    for (const Case& c : cases) {
        Options options;
        std::string error;
        ASSERT_TRUE(parse_options(c.args, options, error)) << c.args[0] << ": " << error;
        EXPECT_EQ(options.help, c.help) << c.args[0];
        EXPECT_EQ(options.version, c.version) << c.args[0];
    }
    Options options;
    std::string error;
    // Addresses and sizes are hexadecimal without a prefix: "A0000,1000" gives 0xA0000 and 0x1000.
    // An address alone leaves the size 0. The option may be repeated, and its entries keep their
    // order.
    ASSERT_TRUE(parse_options({"--type", "0", "--type-of=A0000,1000"}, options, error)) << error;
    ASSERT_EQ(options.type_of.size(), 2u);
    EXPECT_EQ(options.type_of[0].address, 0u);
    EXPECT_EQ(options.type_of[0].size, 0u);
    EXPECT_EQ(options.type_of[1].address, 0xA0000u);
    EXPECT_EQ(options.type_of[1].size, 0x1000u);
}

TEST(Options, Lists) {
    Options options;
    std::string error;
    // The word "list" in place of a name sets a flag and is not stored as the profile.
    ASSERT_TRUE(parse_options({"--profile=list", "--cpu=list"}, options, error));
    EXPECT_TRUE(options.list_profiles);
    EXPECT_TRUE(options.list_cpus);
    EXPECT_TRUE(options.profile.empty());
    EXPECT_NE(profile_list_text().find("orion"), std::string::npos);
    EXPECT_NE(cpu_list_text().find("ppro"), std::string::npos);
}

// getopt's own words, and memtap's for the values.
TEST(Options, BadOptionsGiveAMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // A missing value and an empty one give different messages, as "--state" and "--state=" show.
    // An ambiguous abbreviation is reported even if a value follows it. "-16M,16M:UC" without "--"
    // is read as a group of short options and fails at its first character, '1'. Abbreviations are
    // resolved before options are checked against each other, so "--js" clashes with
    // --print-screen just as --json would.
    const Case cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
        {{"--Reset"}, "unrecognized option '--Reset'"},
        {{"--h"}, "option '--h' is ambiguous; possibilities: '--host' '--help'"},
        {{"--t=1"}, "option '--t=1' is ambiguous; possibilities: '--trace' '--type-of'"},
        {{"--state"}, "option '--state' requires an argument"},
        {{"V", "--prof"}, "option '--profile' requires an argument"},
        {{"--state="}, "option '--state' needs a value: --state=FILE"},
        {{"--profile=triton"}, "unknown profile 'triton'"},
        {{"--cpu", "686"}, "unknown processor '686'"},
        {{"--reset=yes"}, "option '--reset' doesn't allow an argument"},
        {{"--hel=me"}, "option '--help' doesn't allow an argument"},
        {{"Q", "--trace", "--print-screen=1"}, "option '--print-screen' doesn't allow an argument"},
        {{"-x"}, "invalid option -- 'x' (a command that starts with '-' goes after '--')"},
        {{"Q", "-16M,16M:UC"}, "invalid option -- '1'"},
        {{"-hq"}, "invalid option -- 'q'"},
        {{"-"}, "'-' is no option (a command that starts with '-' goes after '--')"},
        {{"--json", "Z"}, "--json runs no commands: give them in a run of their own"},
        {{"--print-screen", "--js"}, "--json draws no screen: leave out --print-screen"},
        {{"--json=1"}, "option '--json' doesn't allow an argument"},
    };
    for (const Case& c : cases) {
        Options options;
        std::string error;
        EXPECT_FALSE(parse_options(c.args, options, error)) << c.args.back();
        // The expected text only has to occur in the message, so words around it may change
        // without breaking the test.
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
    // The order is the option, the environment's own path, the XDG folder, then the home folder. A
    // relative XDG folder is passed over, and a slash at its end is not doubled. A relative path
    // in the option itself is taken as it stands.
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
        // Starts as the opposite of the expected value, so the check fails if state_file_path does
        // not set it.
        bool told = !c.told;
        EXPECT_TRUE(state_file_path(options, c.environment, path, told, error)) << error;
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(told, c.told) << c.path;
    }
    // With no option and an empty environment there is no folder to fall back on, so the call has
    // to fail with a message.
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
    // The part after the underscore decides, not the language: en_DE gives 49 and fr_CH gives 41.
    // Encoding and modifier are ignored. A name without a territory, or with one that has no entry
    // such as RS, gives 1.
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
        // The text is copied because a later setenv may invalidate the pointer from getenv. The
        // separate flag keeps a variable that was empty apart from one that was not set.
        saved[i] = was_set[i] ? value : "";
    }
    for (const Case& c : cases) {
        // The order must match that of names, since both arrays share one index.
        const char* values[] = {c.lc_all, c.lc_messages, c.lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i] == nullptr) {
                unsetenv(names[i]);
            } else {
                setenv(names[i], values[i], 1);
            }
        }
        // A null pointer must not be streamed as text, so a variable that is not set is shown as
        // "-".
        EXPECT_EQ(country_from_locale(), c.country)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    // Puts the caller's environment back. The loop above uses EXPECT and not ASSERT, so a failed
    // case does not skip this step.
    for (int i = 0; i < 3; ++i) {
        if (was_set[i]) {
            setenv(names[i], saved[i].c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
}

} // namespace
