// The memtap binary on a pseudo terminal, given input that must never be
// misread: a terminal that goes away while a line is half typed, a broken
// UTF-8 sequence before a line end, more commands than can be counted. None
// of them may change the machine: the state file stays byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/pty_session.h"

namespace {

const char PROMPT[] = "Input   V[:xx] for VGA Area";
const char TYPED[] = "E0000000,4M"; // a command that would change the machine

struct StateFile {
    std::string path;
    std::string before;
    StateFile() {
        char folder[] = "/tmp/memtap-input-XXXXXX";
        path = std::string(mkdtemp(folder)) + "/machine.json";
        EXPECT_TRUE(make_fresh_state(path));
        before = file_bytes(path);
    }
    ~StateFile() { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); }
    std::string option() const { return "--state=" + path; }
    bool unchanged() const { return file_bytes(path) == before; }
};

enum class GoneBy { Sighup, HangupAsControllingTerminal, EndOfInputOnly };

TEST(InputFaults, ATerminalThatGoesAwayMidLineRunsNothingOfIt) {
    for (GoneBy how :
         {GoneBy::Sighup, GoneBy::HangupAsControllingTerminal, GoneBy::EndOfInputOnly}) {
        SCOPED_TRACE(static_cast<int>(how));
        StateFile state;
        PtySession session({state.option()}, how != GoneBy::EndOfInputOnly);
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(session.wait_for(PROMPT)) << session.output;
        session.type(TYPED);
        usleep(300 * 1000); // read and echoed, one key at a time
        if (how == GoneBy::Sighup) {
            kill(session.pid, SIGHUP);
        } else {
            session.hang_up();
        }
        EXPECT_EQ(session.wait_exit(), 128 + SIGHUP);
        EXPECT_TRUE(state.unchanged());
    }
}

// --print-screen reads the terminal as lines, in canonical mode: Ctrl-D in
// the middle of a line hands over the half line, a second Ctrl-D ends the
// input. Ctrl-D on an empty line is the plain end, the line after a finished
// one too.
TEST(InputFaults, TheEndOfInputFromATerminalMidLineRunsNothingOfIt) {
    StateFile state;
    PtySession session({state.option(), "--print-screen"});
    ASSERT_TRUE(session.started());
    termios modes;
    tcgetattr(session.master, &modes);
    std::string eof(1, static_cast<char>(modes.c_cc[VEOF]));
    session.type(TYPED + eof);
    usleep(100 * 1000);
    session.type(eof);
    EXPECT_EQ(session.wait_exit(), 128 + SIGHUP);
    EXPECT_TRUE(state.unchanged());

    for (const std::string& finished : {std::string(), std::string("Z\n")}) {
        SCOPED_TRACE(finished);
        PtySession plain_end({state.option(), "--print-screen"});
        plain_end.type(finished + eof);
        EXPECT_EQ(plain_end.wait_exit(), 0);
        EXPECT_TRUE(state.unchanged());
    }
}

// A lead byte whose line end follows at once: the line end still ends the
// line (an empty one, which ends the program), so the next typed line is
// not joined to it and never runs.
TEST(InputFaults, ABrokenUtf8SequenceDoesNotSwallowTheLineEnd) {
    StateFile state;
    PtySession session({state.option()});
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for(PROMPT)) << session.output;
    session.type(std::string("\xC3\r") + TYPED + "\r\r");
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_TRUE(state.unchanged());

    // From a pipe as well (the typed lines of a script): V runs, the broken
    // line is an input error, and the line after it never runs.
    std::string command = "printf 'V\\n\\303\\nE0000000,4M\\n\\n' | " + std::string(MEMTAP_BINARY) +
                          " " + state.option() + " --print-screen >/dev/null";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    StateFile only_v;
    std::string v_only = std::string(MEMTAP_BINARY) + " " + only_v.option() + " V </dev/null";
    ASSERT_EQ(std::system(v_only.c_str()), 0);
    EXPECT_EQ(file_bytes(state.path), file_bytes(only_v.path));
}

// A command spelled with overlong UTF-8 forms never runs: the bytes that
// would spell V or a slash add nothing to the line, and from a pipe, where no
// echo shows the user what was read, the line is an input error.
TEST(InputFaults, OverlongUtf8FormsRunNothing) {
    struct Case {
        const char* typed; // printf's escapes
        int status;
        const char* message; // on the screen text ("" for none)
    };
    const Case cases[] = {
        {"\\301\\226\\n", 1, "Input Error"},             // V in two bytes
        {"\\340\\201\\226\\n", 1, "Input Error"},        // V in three bytes
        {"\\360\\200\\201\\226\\n", 1, "Input Error"},   // V in four bytes
        {"3\\300\\257E0000000,4M\\n", 1, "Input Error"}, // 3/ would set range 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        StateFile state;
        std::string screen = state.path + ".screen";
        std::string command = "printf '" + std::string(c.typed) + "' | " + MEMTAP_BINARY + " " +
                              state.option() + " --print-screen >" + screen;
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_NE(file_bytes(screen).find(c.message), std::string::npos);
        EXPECT_TRUE(state.unchanged());
    }
}

TEST(InputFaults, MoreCommandsThanA16BitCountAreRefusedBeforeAnyRuns) {
    StateFile state;
    std::vector<std::string> args{state.option()};
    args.insert(args.end(), 32767, "Z");
    args.push_back("E0000000,4M");
    PtySession session(args);
    ASSERT_TRUE(session.started());
    EXPECT_TRUE(session.wait_for("at most 32767 can be counted")) << session.output;
    EXPECT_EQ(session.wait_exit(), 64);
    EXPECT_TRUE(state.unchanged());
    EXPECT_EQ(session.output.find("Pentium Pro"), std::string::npos);
}

} // namespace
