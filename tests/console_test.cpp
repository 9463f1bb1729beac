// The text console: window, cursor, wrapping, scrolling, control
// characters, colours, routing to a redirected output, break handling, line
// and key input, and the Linux ends (code page 437, terminal drawing, raw
// mode on a pseudo terminal).
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/linux_services.h"
#include "platform/output_routing.h"
#include "platform/termination.h"
#include "support/test_machine.h"

namespace {

// The screen as the body left it (the exit handler blanks the rows from the
// cursor down afterwards).
ScreenModel screen_of(const std::function<void()>& body) {
    SimMachine machine = fresh_machine();
    ScreenModel snapshot{};
    run_body(machine, [&] {
        body();
        snapshot = linux_screen();
    });
    return snapshot;
}

struct ConsoleRun {
    RunResult result;
    ScreenModel screen;       // at the end of the body
    ScreenModel final_screen; // after the run, exit handler included
    std::string stream;       // the redirected text
};

ConsoleRun run_console(const std::function<void()>& body, ConsoleSetup setup) {
    SimMachine machine = fresh_machine();
    RunRequest request;
    request.machine = &machine;
    request.console = setup;
    ConsoleRun run;
    run.result = run_in_program(request, [&] {
        body();
        run.screen = linux_screen();
    });
    run.final_screen = linux_screen();
    run.stream = linux_redirected_text();
    return run;
}

ConsoleSetup memory_input(const std::string& text, bool redirected = false) {
    ConsoleSetup setup;
    setup.output = redirected ? ConsoleOutput::RedirectedToMemory : ConsoleOutput::ScreenOnly;
    setup.input = ConsoleInput::Memory;
    setup.input_text = text;
    return setup;
}

std::string row(const ScreenModel& screen, int r) {
    return screen_row(screen, r);
}

std::string line_text(const CommandText& line) {
    return std::string(line.chars, line.length);
}

// A pipe; both ends are closed when it goes.
struct Pipe {
    int read_end = -1, write_end = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
    ~Pipe() {
        close_write_end();
        if (read_end >= 0) {
            close(read_end);
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return read_end >= 0; }
    void close_write_end() {
        if (write_end >= 0) {
            close(write_end);
            write_end = -1;
        }
    }
};

// Drawn as on a terminal on `fd` (a pipe is taken as 80x25).
ConsoleSetup drawn_on(int fd) {
    ConsoleSetup setup;
    setup.output = ConsoleOutput::Terminal;
    setup.output_fd = fd;
    return setup;
}

// Keys (or lines) from `fd`, the output on the screen model only.
ConsoleSetup keys_from(int fd, ConsoleInput input = ConsoleInput::Stream) {
    ConsoleSetup setup;
    setup.input = input;
    setup.input_fd = fd;
    return setup;
}

// The handlers of the signals that are breaks, as they were before the
// test installed the program's.
struct BreakSignalsKept {
    static constexpr int handled[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction before[3];
    BreakSignalsKept() {
        for (int i = 0; i < 3; ++i) {
            sigaction(handled[i], nullptr, &before[i]);
        }
        linux_install_signal_handlers();
    }
    ~BreakSignalsKept() {
        for (int i = 0; i < 3; ++i) {
            sigaction(handled[i], &before[i], nullptr);
        }
    }
};

// Five rows of dots over the full width, so that a window's edges show.
void dotted_rows() {
    for (int i = 0; i < 5 * 80; ++i) {
        write_char('.');
    }
}

} // namespace

// --- window and cursor -------------------------------------------------------

TEST(ConsoleWindow, TextWrapsAtTheRightEdgeAndPositionsAreRelative) {
    uint8_t column_after = 0, row_after = 0;
    ScreenModel screen = screen_of([&] {
        dotted_rows();
        set_window(11, 2, 20, 4);
        write_text("abcdefghijklmno");
        column_after = cursor_column();
        row_after = cursor_row();
    });
    EXPECT_EQ(row(screen, 0), std::string(80, '.'));
    EXPECT_EQ(row(screen, 1), std::string(10, '.') + "abcdefghij" + std::string(60, '.'));
    EXPECT_EQ(row(screen, 2), std::string(10, '.') + "klmno" + std::string(65, '.'));
    EXPECT_EQ(column_after, 6);
    EXPECT_EQ(row_after, 2);
    EXPECT_EQ(screen.cursor_column, 15);
    EXPECT_EQ(screen.cursor_row, 2);
}

// Padding beyond the blanks of one run, and text after it, wrap as the text
// does; every cell drawn gets the colour in force.
TEST(ConsoleWindow, PaddingWrapsAtTheRightEdgeInTheColourInForce) {
    ScreenModel screen = screen_of([] {
        dotted_rows();
        set_window(11, 2, 20, 4);
        set_text_colour(14);
        write_text("ab", 25);
    });
    EXPECT_EQ(row(screen, 1), std::string(10, '.') + std::string(10, ' ') + std::string(60, '.'));
    EXPECT_EQ(row(screen, 2), std::string(10, '.') + std::string(10, ' ') + std::string(60, '.'));
    EXPECT_EQ(row(screen, 3), std::string(10, '.') + "   ab" + std::string(65, '.'));
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(screen.cells[r][9].attribute, 0x07) << r;
        EXPECT_EQ(screen.cells[r][10].attribute, 0x0E) << r;
    }
    EXPECT_EQ(screen.cells[3][14].attribute, 0x0E);
    EXPECT_EQ(screen.cells[3][15].attribute, 0x07);
}

TEST(ConsoleWindow, RectanglesThatDoNotFitAreIgnored) {
    struct Case {
        uint8_t left, top, right, bottom;
    };
    const Case refused[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25},  {1, 1, 80, 26},
                            {10, 5, 9, 6},  {10, 5, 12, 4}, {255, 1, 255, 1}};
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << int(c.left) << "," << int(c.top) << "," << int(c.right)
                                        << "," << int(c.bottom));
        ScreenModel screen = screen_of([&] {
            set_window(5, 3, 10, 6);
            goto_xy(2, 2);
            set_window(c.left, c.top, c.right, c.bottom);
            write_char('X'); // the cursor did not move
            goto_xy(6, 3);   // the old window's right edge
            write_char('Y');
        });
        EXPECT_EQ(screen.cells[3][5].character, 'X');
        EXPECT_EQ(screen.cells[4][9].character, 'Y');
    }
}

TEST(ConsoleWindow, TheWholeScreenAndASingleCellAreWindows) {
    ScreenModel screen = screen_of([] {
        set_window(80, 25, 80, 25);
        write_char('A'); // wraps and scrolls within the one cell
        write_char('B');
        set_window(1, 1, 80, 25);
        goto_xy(80, 24);
        write_char('C');
    });
    EXPECT_EQ(screen.cells[24][79].character, ' ');
    EXPECT_EQ(screen.cells[23][79].character, 'C');
}

TEST(ConsoleWindow, GotoOutsideTheWindowLeavesTheCursor) {
    struct Case {
        uint8_t column, row;
    };
    // The window is 10 columns by 3 rows.
    const Case outside[] = {{0, 1}, {1, 0}, {0, 0}, {11, 1}, {1, 4}, {11, 4}, {255, 255}};
    for (const Case& c : outside) {
        SCOPED_TRACE(testing::Message() << int(c.column) << "," << int(c.row));
        uint8_t column = 0, row_now = 0;
        ScreenModel screen = screen_of([&] {
            set_window(11, 5, 20, 7);
            goto_xy(3, 2);
            goto_xy(c.column, c.row);
            column = cursor_column();
            row_now = cursor_row();
            write_char('X');
        });
        EXPECT_EQ(column, 3);
        EXPECT_EQ(row_now, 2);
        EXPECT_EQ(screen.cells[5][12].character, 'X');
    }
    ScreenModel corner = screen_of([] {
        set_window(11, 5, 20, 7);
        goto_xy(10, 3);
        write_char('Z'); // the bottom right: the window scrolls at once
    });
    EXPECT_EQ(corner.cells[5][19].character, 'Z');
    EXPECT_EQ(corner.cells[6][19].character, ' ');
}

TEST(ConsoleWindow, TheBottomOfTheWindowScrollsOnlyTheWindow) {
    ScreenModel screen = screen_of([] {
        dotted_rows();
        set_window(3, 2, 6, 3); // 4 columns, 2 rows
        set_text_background(1);
        write_text("abcdefghij");
    });
    EXPECT_EQ(row(screen, 0), std::string(80, '.'));
    EXPECT_EQ(row(screen, 1), ".." + std::string("efgh") + std::string(74, '.'));
    EXPECT_EQ(row(screen, 2), ".." + std::string("ij  ") + std::string(74, '.'));
    EXPECT_EQ(row(screen, 3), std::string(80, '.'));
    // The row scrolled in is blank in the colours in force.
    EXPECT_EQ(screen.cells[2][4].attribute, 0x17);
    EXPECT_EQ(screen.cells[2][5].attribute, 0x17);
    EXPECT_EQ(screen.cells[2][6].attribute, 0x07);
    EXPECT_EQ(screen.cursor_column, 4);
    EXPECT_EQ(screen.cursor_row, 2);
}

TEST(ConsoleWindow, ControlCharacters) {
    ScreenModel screen = screen_of([] {
        set_window(11, 5, 30, 7);
        write_text("abc\rX\nY"); // CR to the left edge, LF keeps the column
        write_text("\r\b\bZ");   // backspace stops at the left edge
        write_text("\x07");      // the bell writes nothing
        write_text("123\b\b");   // backspace moves back without erasing
        write_newline();
        write_text("\nlast"); // line feed at the bottom scrolls the window
    });
    // "Xbc" was on the window's first row before the scroll.
    EXPECT_EQ(row(screen, 3), "");
    EXPECT_EQ(row(screen, 4), std::string(10, ' ') + "Z123");
    EXPECT_EQ(row(screen, 5), "");
    EXPECT_EQ(row(screen, 6), std::string(10, ' ') + "last");
    EXPECT_EQ(row(screen, 7), "");
}

// --- text, numbers and colours -----------------------------------------------

TEST(ConsoleText, FieldWidthsAndNumbers) {
    struct Case {
        std::function<void()> write;
        std::string shown;
    };
    const Case cases[] = {
        {[] { write_text("ab", 5); }, "   ab"},
        {[] { write_text("abcdef", 3); }, "abcdef"},
        {[] { write_text("", 2); }, "  |"},
        // A packed text pads as it reads, its runs included.
        {[] { write_text("Write-Combining"_text, 18); }, "   Write-Combining"},
        {[] { write_text(TEXT_RUN(3, "*"_text) "ab", 7); }, "  ***ab"},
        {[] { write_number(0); }, "0"},
        {[] { write_number(42, 5); }, "   42"},
        {[] { write_number(-7, 2); }, "-7"},
        {[] { write_number(-123, 2); }, "-123"},
        {[] { write_number(2147483647); }, "2147483647"},
        {[] { write_number(INT32_MIN, 12); }, " -2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ScreenModel screen = screen_of([&] {
            c.write();
            if (c.shown.back() == '|') {
                write_char('|');
            }
        });
        EXPECT_EQ(row(screen, 0), c.shown);
    }
}

TEST(ConsoleText, ColoursAndClearWindow) {
    uint8_t start = 0;
    ScreenModel screen = screen_of([&] {
        start = current_attribute();
        set_text_colour(14);
        set_text_background(1);
        write_text("hi");
        set_window(41, 10, 50, 12);
        set_text_colour(0);
        set_text_background(7);
        write_text("some text");
        clear_window();
    });
    EXPECT_EQ(start, 0x07);
    EXPECT_EQ(screen.cells[0][0].attribute, 0x1E);
    EXPECT_EQ(screen.cells[0][1].attribute, 0x1E);
    EXPECT_EQ(screen.cells[0][2].attribute, 0x07);
    for (int r = 9; r <= 11; ++r) {
        for (int c = 40; c <= 49; ++c) {
            EXPECT_EQ(screen.cells[r][c].character, ' ');
            EXPECT_EQ(screen.cells[r][c].attribute, 0x70);
        }
    }
    EXPECT_EQ(screen.cells[9][50].attribute, 0x07);
    EXPECT_EQ(screen.cursor_column, 40);
    EXPECT_EQ(screen.cursor_row, 9);
}

// --- routing to a redirected standard output ------------------------------------

TEST(ConsoleRouting, TextGoesToTheStreamAndScreenOperationsToTheScreen) {
    uint8_t row_after = 0;
    ConsoleRun run = run_console(
        [&] {
            EXPECT_TRUE(output_redirected);
            set_text_background(7);
            clear_window();
            set_window(1, 3, 80, 25);
            goto_xy(5, 4);
            write_text("Gr\x94\xE1"
                       "e");
            write_number(42, 4);
            write_newline();
            write_text("a\rb\r");
            write_text("\n");
            write_char('x');
            row_after = cursor_row();
        },
        memory_input("", true));
    EXPECT_EQ(run.stream, "Größe  42\na\rb\nx");
    EXPECT_EQ(screen_text(run.screen), std::string(25, '\n'));
    EXPECT_EQ(run.screen.cells[24][79].attribute, 0x77);
    EXPECT_EQ(row_after, 4);
    EXPECT_EQ(run.screen.cursor_column, 4);
    EXPECT_EQ(run.screen.cursor_row, 5);
}

TEST(ConsoleRouting, AFailedStreamWriteEndsTheRunWithStatus74) {
    int read_only = open("/dev/null", O_RDONLY);
    ASSERT_GE(read_only, 0);
    ConsoleSetup setup = memory_input("");
    setup.output = ConsoleOutput::Redirected;
    setup.output_fd = read_only;
    bool returned = false;
    ConsoleRun run = run_console(
        [&] {
            write_text("lost");
            returned = true;
        },
        setup);
    close(read_only);
    EXPECT_FALSE(returned);
    EXPECT_EQ(run.result.status, 74);
}

// --- break requests --------------------------------------------------------------

TEST(ConsoleBreak, ActedOnAtTheNextOutputOrKeyRead) {
    const std::function<void()> triggers[] = {
        [] { write_text("never"); },
        [] { write_number(1); },
        [] { write_newline(); },
        [] { clear_window(); },
        [] { read_key(); },
        [] {
            CommandText line;
            read_line(line, 255);
        },
    };
    for (const auto& trigger : triggers) {
        bool returned = false;
        ConsoleRun run = run_console(
            [&] {
                write_text("> ");
                linux_request_break();
                trigger();
                returned = true;
            },
            memory_input("typed\n"));
        EXPECT_FALSE(returned);
        EXPECT_EQ(run.result.status, 130);
        EXPECT_EQ(row(run.final_screen, 0), "> ^C");
        EXPECT_EQ(run.final_screen.cursor_row, 1);
        EXPECT_EQ(run.final_screen.cursor_column, 0);
    }
}

TEST(ConsoleBreak, ABreakDuringTheExitHandlerDoesNotCutItShort) {
    static bool handler_done;
    handler_done = false;
    ConsoleRun run = run_console(
        [] {
            write_text("> Q");
            install_exit_handler([] {
                linux_request_break(); // Ctrl-C as the program ends
                write_newline();
                clear_window();
                handler_done = true;
            });
            terminate(0);
        },
        memory_input(""));
    EXPECT_TRUE(handler_done);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(screen_text(run.final_screen), std::string(25, '\n'));
}

TEST(ConsoleBreak, TheCaretCGoesToARedirectedStream) {
    ConsoleRun run = run_console(
        [] {
            write_text("text");
            linux_request_break();
            write_text("never");
        },
        memory_input("", true));
    EXPECT_EQ(run.result.status, 130);
    EXPECT_EQ(run.stream.substr(0, 7), "text^C\n");
    EXPECT_EQ(run.stream.find("never"), std::string::npos);
}

TEST(ConsoleBreak, SignalsEndABlockingReadAsABreak) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        BreakSignalsKept kept;
        Pipe empty; // open and empty: the read blocks
        ASSERT_TRUE(empty.ok());
        std::thread sender;
        CommandText line;
        ConsoleRun run = run_console(
            [&] {
                write_text("> ");
                sender = std::thread([signal_number] {
                    usleep(100 * 1000);
                    kill(getpid(), signal_number);
                });
                read_line(line, 255);
            },
            keys_from(empty.read_end));
        sender.join();
        EXPECT_EQ(run.result.status, 128 + signal_number); // as shells report a signal
        EXPECT_EQ(row(run.final_screen, 0), "> ^C");
    }
}

TEST(ConsoleBreak, OfTwoSignalsInARowTheFirstDecidesTheStatus) {
    const int pairs[][2] = {{SIGTERM, SIGHUP}, {SIGHUP, SIGINT}, {SIGINT, SIGTERM}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::to_string(pair[0]) + " then " + std::to_string(pair[1]));
        BreakSignalsKept kept;
        ConsoleRun run = run_console(
            [&] {
                write_text("> ");
                raise(pair[0]); // delivered before raise returns
                raise(pair[1]);
                CommandText line;
                read_line(line, 255);
            },
            memory_input("typed\n"));
        EXPECT_EQ(run.result.status, 128 + pair[0]);
        EXPECT_EQ(row(run.final_screen, 0), "> ^C");
    }
}

// --- line and key input ----------------------------------------------------------

TEST(ConsoleInput, ReadLineEditing) {
    struct Case {
        std::string typed;
        std::string line;
    };
    const Case cases[] = {
        {"abc\n", "abc"},
        {"abx\bc\n", "abc"}, // Backspace removes the last one
        {"ab\x1b"
         "cd\n",
         "cd"}, // Esc removes all
        {"\b\b\x1b"
         "ab\n",
         "ab"}, // nothing to remove
        {"a\tb\x01\x7f"
         "c\n",
         "abc"},          // characters that are not printable add nothing
        {"ab\r\n", "ab"}, // '\r' is dropped
        {"ab", "ab"},     // the end of input ends the line
        {"", ""},
        {"\n", ""},
        {"e0000000,4m\nnext\n", "e0000000,4m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CommandText line;
        ConsoleRun run = run_console(
            [&] {
                write_text("> ");
                read_line(line, 255);
            },
            memory_input(c.typed));
        EXPECT_EQ(line_text(line), c.line);
        // The echo shows the line as edited; Enter moves to the next row.
        EXPECT_EQ(row(run.screen, 0), c.line.empty() ? ">" : "> " + c.line);
        EXPECT_EQ(run.screen.cursor_row, 1);
        EXPECT_EQ(run.screen.cursor_column, 0);
    }
}

TEST(ConsoleInput, ReadLineKeepsAtMostTheCapacityAnd126Characters) {
    CommandText line;
    CommandText full;
    CommandText edited;
    ConsoleRun run = run_console(
        [&] {
            read_line(line, 3);
            read_line(full, 255);
            read_line(edited, 255);
        },
        memory_input("abcdef\x08x\n" + std::string(300, 'k') + "\n" + std::string(126, 'a') +
                     "b\x08"
                     "c\n"));
    EXPECT_EQ(line_text(line), "abx");
    EXPECT_EQ(row(run.screen, 0), "abx");
    // Keys beyond 126 are not echoed either: the 126 k fill one row and 46
    // columns of the next.
    EXPECT_EQ(line_text(full), std::string(126, 'k'));
    EXPECT_EQ(row(run.screen, 1), std::string(80, 'k'));
    EXPECT_EQ(row(run.screen, 2), std::string(46, 'k'));
    // A full line still takes Backspace, and then one more key.
    EXPECT_EQ(line_text(edited), std::string(125, 'a') + "c");
}

// A piped line with a character that the line input leaves out never runs:
// nothing echoed shows what went missing.
TEST(ConsoleInput, APipedLineWithACharacterLeftOutIsNotWhole) {
    const struct {
        const char* piped;
        bool whole;
    } cases[] = {
        {"E0000000,4M:WC\n", true},
        {"E0000000,4M\t:WC\n", false},           // a tab
        {"E0000000,4M:WC\x7F\n", false},         // DEL
        {"E0000000,4M:WC\xE2\x82\xAC\n", false}, // a euro sign: no CP437 form
        {"E0000000,4M:W\xC3\xA4\n", false},      // ä: no printable ASCII
        {"ab\x08"
         "c\x1Bxy\r\n",
         true}, // Backspace and Esc edit, CR LF ends
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.piped);
        bool whole = true;
        CommandText line;
        run_console([&] { whole = read_line(line, 255); }, memory_input(c.piped));
        EXPECT_EQ(whole, c.whole);
    }
}

TEST(ConsoleInput, EchoWrapsInTheWindowAndEscErasesAcrossRows) {
    CommandText first, second;
    ConsoleRun run = run_console(
        [&] {
            set_window(1, 1, 4, 3);
            read_line(first, 255);
            read_line(second, 255);
        },
        memory_input("abcdef\x1bxy\nlonger line\n"));
    EXPECT_EQ(line_text(first), "xy");
    EXPECT_EQ(line_text(second), "longer line");
    // "xy" scrolled away by the second line: "long", "er l", "ine" plus the
    // row Enter moved to.
    EXPECT_EQ(row(run.screen, 0), "er l");
    EXPECT_EQ(row(run.screen, 1), "ine");
    EXPECT_EQ(row(run.screen, 2), "");
    EXPECT_EQ(run.screen.cursor_row, 2);
}

TEST(ConsoleInput, EnterOnTheLastRowScrolls) {
    CommandText line;
    ConsoleRun run = run_console(
        [&] {
            write_text("top");
            goto_xy(1, 25);
            write_text("> ");
            read_line(line, 255);
        },
        memory_input("q\n"));
    EXPECT_EQ(row(run.screen, 0), "");
    EXPECT_EQ(row(run.screen, 23), "> q");
    EXPECT_EQ(run.screen.cursor_row, 24);
}

TEST(ConsoleInput, EchoStaysOnTheScreenWhenOutputIsRedirected) {
    CommandText line;
    ConsoleRun run = run_console(
        [&] {
            write_text("prompt");
            read_line(line, 255);
        },
        memory_input("ab\bc\n", true));
    EXPECT_EQ(line_text(line), "ac");
    EXPECT_EQ(run.stream, "prompt");
    EXPECT_EQ(row(run.screen, 0), "ac");
}

TEST(ConsoleInput, ReadKeyTakesTheFirstCharacterOfEachLine) {
    std::vector<int> keys;
    CommandText line;
    ConsoleRun run = run_console(
        [&] {
            for (int i = 0; i < 3; ++i) {
                keys.push_back(static_cast<uint8_t>(read_key()));
            }
            read_line(line, 255);
            for (int i = 0; i < 2; ++i) {
                keys.push_back(static_cast<uint8_t>(read_key()));
            }
        },
        memory_input("hello\nL\r\n\nthe line\n\xC3\xA4\n"));
    EXPECT_EQ(keys, (std::vector<int>{'h', 'L', KEY_ENTER, 0x84, KEY_ENTER}));
    EXPECT_EQ(line_text(line), "the line");
    // read_key does not echo.
    EXPECT_EQ(row(run.screen, 0), "the line");
}

TEST(ConsoleInput, StreamInputCallsTheHookBeforeEachRead) {
    static int hook_calls;
    hook_calls = 0;
    Pipe lines;
    ASSERT_TRUE(lines.ok());
    const std::string typed = "ab\x08z\nc and more\n";
    ASSERT_EQ(write(lines.write_end, typed.data(), typed.size()),
              static_cast<ssize_t>(typed.size()));
    lines.close_write_end();
    CommandText line, at_end;
    char key = 0, end_key = 0;
    linux_set_before_input_hook([] { ++hook_calls; });
    run_console(
        [&] {
            read_line(line, 255);
            key = read_key();
            end_key = read_key();
            read_line(at_end, 255);
        },
        keys_from(lines.read_end));
    EXPECT_EQ(line_text(line), "az");
    EXPECT_EQ(key, 'c');
    EXPECT_EQ(end_key, KEY_ENTER);
    EXPECT_EQ(at_end.length, 0);
    EXPECT_EQ(hook_calls, 4);

    // Memory input never blocks: no hook.
    hook_calls = 0;
    run_console([] { read_key(); }, memory_input("x\n"));
    linux_set_before_input_hook(nullptr);
    EXPECT_EQ(hook_calls, 0);
}

// A byte that cannot continue a UTF-8 sequence ends it and is read again:
// a line end after a stray lead byte still ends the line, so two typed lines
// never merge into one command.
TEST(ConsoleInput, ABrokenUtf8SequenceEndsAtTheFirstByteThatIsNoContinuation) {
    struct Case {
        std::string typed;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"V\n\xC3\nE0000000,4M\n", {"V", "", "E0000000,4M"}},
        {"a\xE2\x82\nb\n", {"a", "b"}}, // cut after two of three bytes
        {"a\xC3"
         "bc\n",
         {"abc"}},                        // the letter after it stays
        {"\xF0\x9F\x98\nx\n", {"", "x"}}, // four-byte lead, three bytes
        {"\x84\xC3\xA4z\n", {"z"}},       // a stray continuation, then ä
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<std::string> lines;
        run_console(
            [&] {
                for (size_t i = 0; i < c.lines.size(); ++i) {
                    CommandText line;
                    read_line(line, 255);
                    lines.push_back(line_text(line));
                }
            },
            memory_input(c.typed));
        EXPECT_EQ(lines, c.lines);
    }
    // read_key: the broken byte is an extended key, the line end is not lost.
    std::vector<int> keys;
    run_console(
        [&] {
            for (int i = 0; i < 3; ++i) {
                keys.push_back(static_cast<uint8_t>(read_key()));
            }
        },
        memory_input("\xC3\nq\n"));
    EXPECT_EQ(keys, (std::vector<int>{KEY_EXTENDED, 'q', KEY_ENTER}));
}

// An overlong form (a character in more bytes than it needs), an encoded
// surrogate and a code point beyond 10FFFFh are broken sequences too: they add
// nothing, whichever character their bits would spell (C1 96 spells V, C0 AF
// a slash).
TEST(ConsoleInput, OverlongFormsAndSurrogatesAddNothing) {
    struct Case {
        std::string typed;
        std::string line;
        int key; // read_key on the same line: its first character
    };
    const Case cases[] = {
        {"\xC1\x96", "", KEY_EXTENDED},         // V in two bytes
        {"\xE0\x81\x96", "", KEY_EXTENDED},     // V in three
        {"\xF0\x80\x81\x96", "", KEY_EXTENDED}, // V in four
        {"2\xC0\xAF"
         "0,0",
         "20,0", '2'},                          // a slash in two
        {"\xE0\x83\xBF", "", KEY_EXTENDED},     // U+00FF in three
        {"\xED\xA0\x80", "", KEY_EXTENDED},     // surrogate D800h
        {"\xED\xBF\xBF", "", KEY_EXTENDED},     // surrogate DFFFh
        {"\xF4\x90\x80\x80", "", KEY_EXTENDED}, // 110000h
        {"\xC3\xA4z", "z", 0x84}, // the shortest form still counts (the line takes no \x84)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CommandText line;
        int key = 0;
        run_console(
            [&] {
                read_line(line, 255);
                key = static_cast<uint8_t>(read_key());
            },
            memory_input(c.typed + "\n" + c.typed + "\n"));
        EXPECT_EQ(line_text(line), c.line);
        EXPECT_EQ(key, c.key);
    }
}

// --- code page 437 and the screen text ---------------------------------------------

TEST(Cp437, ConversionsToUtf8) {
    struct Case {
        uint8_t character;
        const char* utf8;
    };
    const Case cases[] = {
        {0x00, " "}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x84, "ä"}, {0x94, "ö"},
        {0x81, "ü"}, {0xE1, "ß"}, {0x8E, "Ä"}, {0x99, "Ö"}, {0x9A, "Ü"}, {0x01, "☺"},
        {0x1B, "←"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9E, "₧"}, {0xB3, "│"}, {0xC4, "─"},
        {0xC9, "╔"}, {0xDB, "█"}, {0xE6, "µ"}, {0xF8, "°"}, {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp437_to_utf8(c.character), c.utf8) << std::hex << int(c.character);
    }
    EXPECT_EQ(cp437_to_utf8(std::string("Gr\x94\xE1"
                                        "e")),
              "Größe");
    // Every character is its own glyph, except 00h which shows as a blank.
    std::set<std::string> glyphs;
    for (int c = 1; c < 256; ++c) {
        glyphs.insert(cp437_to_utf8(static_cast<uint8_t>(c)));
    }
    EXPECT_EQ(glyphs.size(), 255u);
}

TEST(Cp437, ScreenTextHasOneLinePerRowWithoutTrailingBlanks) {
    ScreenModel screen = screen_of([] {
        write_text("  F\x81r  ");
        goto_xy(80, 24);
        write_char('\xE1');
    });
    std::string text = screen_text(screen);
    EXPECT_EQ(text, "  Für\n" + std::string(22, '\n') + std::string(79, ' ') + "ß\n\n");
    EXPECT_EQ(screen_row(screen, 0), "  Für");
}

// --- the terminal ---------------------------------------------------------------

namespace {

// What a terminal of `rows` x `columns` shows after the bytes it was sent:
// cursor positioning, erase display, colours (ignored) and UTF-8 text.
struct TerminalPicture {
    int rows, columns;
    std::vector<std::vector<std::string>> cells;
    int row = 0, column = 0;

    TerminalPicture(int r, int c) : rows(r), columns(c) { erase(); }
    void erase() { cells.assign(rows, std::vector<std::string>(columns, " ")); }

    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) {
                    ++end;
                }
                std::string params = bytes.substr(i + 2, end - i - 2);
                char final = bytes[end];
                if (final == 'H') {
                    int r = 1, c = 1;
                    sscanf(params.c_str(), "%d;%d", &r, &c);
                    row = r - 1;
                    column = c - 1;
                } else if (final == 'J' && params == "2") {
                    erase();
                } else if (final == 'K') {
                    for (int c = column; c < columns; ++c) {
                        cells[row][c] = " ";
                    }
                } else if (final == 'C' || final == 'A') {
                    int n = params.empty() ? 1 : std::stoi(params);
                    (final == 'C' ? column : row) += final == 'C' ? n : -n;
                }
                i = end + 1;
            } else if (b == '\r') {
                column = 0, ++i;
            } else if (b == '\n') {
                row = std::min(row + 1, rows - 1), ++i;
            } else if (b == '\a') {
                ++i;
            } else {
                size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                if (row < rows && column < columns) {
                    cells[row][column] = bytes.substr(i, length);
                }
                ++column;
                i += length;
            }
        }
    }
    std::string line(int r) const {
        std::string out;
        for (const std::string& cell : cells[r]) {
            out += cell;
        }
        while (!out.empty() && out.back() == ' ') {
            out.pop_back();
        }
        return out;
    }
};

std::string drain(int fd) {
    std::string out;
    char buffer[65536];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

struct Pty {
    int master = -1, slave = -1;
    Pty(int rows, int columns) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(slave, TIOCSWINSZ, &size);
        // The bytes reach the picture as they were written.
        termios t;
        tcgetattr(slave, &t);
        t.c_oflag &= static_cast<tcflag_t>(~OPOST);
        tcsetattr(slave, TCSANOW, &t);
    }
    ~Pty() {
        close(slave);
        close_master();
    }
    void close_master() {
        if (master >= 0) {
            close(master);
            master = -1;
        }
    }
    bool ok() const { return master >= 0 && slave >= 0; }
    void type(const std::string& keys) const {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
};

// What a terminal test starts from: a pseudo terminal of 25x80 and a pipe.
class Terminal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(piped.ok());
    }
    // Keys from the pseudo terminal, in raw mode (or read as a stream).
    ConsoleSetup typed(ConsoleInput input = ConsoleInput::Terminal) const {
        return keys_from(pty.slave, input);
    }

    Pty pty{25, 80};
    Pipe piped;
};

} // namespace

TEST_F(Terminal, DrawsTheScreenAndThenOnlyWhatChanged) {
    TerminalPicture picture(25, 80);
    std::string second;
    ScreenModel model{};
    run_console(
        [&] {
            set_text_background(1);
            write_text("Gr\x94\xE1"
                       "e ");
            goto_xy(70, 25);
            set_text_colour(15);
            write_text("corner");
            video_flush();
            picture.feed(drain(piped.read_end));
            goto_xy(3, 1);
            write_char('O');
            video_flush();
            second = drain(piped.read_end);
            picture.feed(second);
            model = linux_screen();
            goto_xy(1, 2); // the exit handler leaves the first row
        },
        drawn_on(piped.write_end));
    EXPECT_EQ(picture.line(0), "GrOße");
    EXPECT_EQ(picture.line(24), std::string(69, ' ') + "corner");
    EXPECT_EQ(picture.row, 0);
    EXPECT_EQ(picture.column, 3);
    // The second drawing sends the one changed cell and the cursor.
    EXPECT_NE(second.find('O'), std::string::npos);
    EXPECT_LT(second.size(), 40u);
    EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
    std::string at_end = drain(piped.read_end);
    // The end gives back the terminal's normal screen, colours and cursor,
    // and prints there the rows above the cursor's row (the exit handler
    // blanked the rest), trailing blank rows left out.
    size_t left = at_end.find("\x1b[0m\x1b[?25h\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_EQ(at_end.substr(left + 18), "GrOße\r\n");
}

// Until the program waits for input nothing is drawn: a run that ends
// without waiting prints the rows it leaves standing where the terminal's
// cursor is, as plain text, or writes nothing at all.
TEST_F(Terminal, ARunThatNeverWaitsPrintsOnlyTheRowsItLeaves) {
    struct Case {
        std::function<void()> body;
        std::string printed;
    };
    const Case cases[] = {
        {[] {}, ""},
        {[] { write_text("silent"); }, ""}, // on the cursor's row: blanked
        {[] {
             set_text_background(7);
             clear_window();
             write_text("Banner");
             write_newline();
             write_text("Input Error");
             write_newline();
         },
         "Banner\r\nInput Error\r\n"},
        {[] {
             write_text("top");
             goto_xy(1, 10);
         },
         "top\r\n"}, // the blank rows below it are left out
    };
    for (const Case& c : cases) {
        std::string during;
        run_console(
            [&] {
                c.body();
                during = drain(piped.read_end);
            },
            drawn_on(piped.write_end));
        EXPECT_EQ(during, "");
        EXPECT_EQ(drain(piped.read_end), c.printed);
    }
}

TEST_F(Terminal, ColoursOfTheAttribute) {
    std::string drawn;
    run_console(
        [&] {
            set_text_colour(14); // yellow: bright brown
            set_text_background(1);
            write_char('y');
            set_text_colour(4); // red
            set_text_background(7);
            write_char('r');
            video_flush();
            drawn = drain(piped.read_end);
        },
        drawn_on(piped.write_end));
    EXPECT_NE(drawn.find("\x1b[0;93;44my"), std::string::npos);
    EXPECT_NE(drawn.find("\x1b[0;31;47mr"), std::string::npos);
}

TEST_F(Terminal, ASmallTerminalShowsTheRowsEndingWithTheCursor) {
    Pty small(10, 40);
    ASSERT_TRUE(small.ok());
    TerminalPicture picture(10, 40);
    run_console(
        [&] {
            for (int i = 1; i <= 24; ++i) {
                write_text("row ");
                write_number(i);
                write_newline();
            }
            write_text("> typed");
            video_flush();
            picture.feed(drain(small.master));
        },
        drawn_on(small.slave));
    EXPECT_EQ(picture.line(0), "row 16");
    EXPECT_EQ(picture.line(8), "row 24");
    EXPECT_EQ(picture.line(9), "> typed");
    EXPECT_EQ(picture.row, 9);
    EXPECT_EQ(picture.column, 7);
}

TEST_F(Terminal, RawModeKeysAndItsRestoration) {
    CommandText line;
    int key = -1, cursor_key = -1, enter = -1;
    tcflag_t during = 0;
    run_console(
        [&] {
            termios t;
            tcgetattr(pty.slave, &t);
            during = t.c_lflag;
            // Typed once raw mode is on. Backspace as 7Fh and 08h; cursor
            // keys (CSI, SS3) and F5 add nothing; Enter as CR; ä is no
            // printable ASCII for a line, but a key.
            pty.type("ab\x7f"
                     "c\x1b[A\x1bOP\x1b[15~d\x08"
                     "e\xC3\xA4\r"
                     "\xC3\xB6"
                     "\x1b[B\n");
            read_line(line, 255);
            key = static_cast<uint8_t>(read_key());
            cursor_key = static_cast<uint8_t>(read_key());
            enter = static_cast<uint8_t>(read_key());
        },
        typed());
    EXPECT_EQ(line_text(line), "ace");
    EXPECT_EQ(key, 0x94);
    EXPECT_EQ(cursor_key, KEY_EXTENDED);
    EXPECT_EQ(enter, KEY_ENTER);
    EXPECT_EQ(during & (ECHO | ICANON), 0u);
    termios after;
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
}

TEST_F(Terminal, CtrlCIsABreakAndTheTerminalComesBack) {
    CommandText line;
    bool returned = false;
    ConsoleRun run = run_console(
        [&] {
            pty.type("ab\x03");
            write_text("> ");
            read_line(line, 255);
            returned = true;
        },
        typed());
    EXPECT_FALSE(returned);
    EXPECT_EQ(run.result.status, 130);
    EXPECT_EQ(row(run.final_screen, 0), "> ab^C");
    termios after;
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), static_cast<tcflag_t>(ECHO | ICANON | ISIG));
}

// Standard output redirected, the keys from a terminal: the typed line is
// echoed on that terminal as it is edited, and only there.
TEST_F(Terminal, WithOutputRedirectedTheTypedLineIsEchoedOnTheKeyboardsTerminal) {
    ConsoleSetup setup = typed();
    setup.output = ConsoleOutput::Redirected;
    setup.output_fd = piped.write_end;
    CommandText first, second, third;
    run_console(
        [&] {
            write_text("prompt");
            pty.type("ab\x7f"
                     "c\r");
            read_line(first, 255);
            goto_xy(60, 3);
            pty.type(std::string(25, 'w') + "\x7f\x7f\x7f\x7f\x7f\x7f\r");
            read_line(second, 255);
            pty.type("\r");
            read_line(third, 255);
        },
        setup);
    EXPECT_EQ(line_text(first), "ac");
    piped.close_write_end();
    std::string redirected;
    char buffer[4096];
    for (ssize_t n; (n = read(piped.read_end, buffer, sizeof buffer)) > 0;) {
        redirected.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(redirected, "prompt");
    TerminalPicture picture(25, 80);
    picture.feed(drain(pty.master));
    EXPECT_EQ(picture.line(0), "ac");
    // A line that wrapped in the model's window and came back.
    EXPECT_EQ(picture.line(1), std::string(19, 'w'));
    EXPECT_EQ(picture.line(2), ""); // the wrapped part erased, then the empty line
    EXPECT_EQ(picture.row, 3);      // every line, the empty third one too, ended
    EXPECT_EQ(picture.column, 0);
}

// Keys beyond the line input's 126 characters add nothing. Typed at a
// terminal the echo stops there, so the user sees the line that runs; a line
// from a pipe, a file or a terminal read as lines (whose own echo shows it
// whole) is cut where nobody sees it, and read_line refuses it.
TEST_F(Terminal, ALineCutAtTheLimitIsRefusedUnlessItsEchoShowedTheCut) {
    enum class From { Memory, Pipe, RawTerminal, LineTerminal };
    struct Case {
        From from;
        size_t length;
        bool whole;
    };
    const Case cases[] = {
        {From::Memory, 126, true},        {From::Memory, 127, false},
        {From::Pipe, 126, true},          {From::Pipe, 258, false},
        {From::RawTerminal, 130, true},   {From::LineTerminal, 126, true},
        {From::LineTerminal, 130, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.from)) + ", " + std::to_string(c.length));
        const std::string line_typed = std::string(c.length, 'k') + "\n";
        Pty terminal(25, 80); // a fresh one each time: nothing left from the case before
        ASSERT_TRUE(terminal.ok());
        Pipe lines;
        ASSERT_TRUE(lines.ok());
        ConsoleSetup setup = memory_input(line_typed);
        if (c.from == From::Pipe) {
            ASSERT_EQ(write(lines.write_end, line_typed.data(), line_typed.size()),
                      static_cast<ssize_t>(line_typed.size()));
            setup = keys_from(lines.read_end);
        } else if (c.from != From::Memory) {
            setup = keys_from(terminal.slave, c.from == From::RawTerminal ? ConsoleInput::Terminal
                                                                          : ConsoleInput::Stream);
        }
        lines.close_write_end();
        CommandText line;
        bool whole = !c.whole;
        ConsoleRun run = run_console(
            [&] {
                if (c.from == From::RawTerminal || c.from == From::LineTerminal) {
                    terminal.type(line_typed); // once raw mode is on
                }
                whole = read_line(line, 255);
            },
            setup);
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(line_text(line), std::string(c.length < 126 ? c.length : 126, 'k'));
    }
}

// Raw mode has no end-of-file key: the end of input is a hangup. Nothing of
// the half-typed line is returned; the run ends as after SIGHUP.
TEST_F(Terminal, AClosedTerminalIsAHangup) {
    CommandText line;
    bool returned = false;
    ConsoleRun run = run_console(
        [&] {
            pty.type("E0000000,4M");
            usleep(50 * 1000);
            pty.close_master();
            read_line(line, 255);
            returned = true;
        },
        typed());
    EXPECT_FALSE(returned);
    EXPECT_EQ(run.result.status, 128 + SIGHUP);
}

// A terminal in canonical mode read as a stream (--print-screen): Ctrl-D in
// the middle of a line hands over the line without its end, a second one
// ends the input. That half line is given up, not run.
TEST_F(Terminal, TheEndOfATerminalStreamInTheMiddleOfALineIsAHangup) {
    termios t;
    tcgetattr(pty.slave, &t);
    const char eof = static_cast<char>(t.c_cc[VEOF]);
    const ConsoleSetup setup = typed(ConsoleInput::Stream);
    CommandText first, second;
    bool returned = false;
    ConsoleRun run = run_console(
        [&] {
            pty.type(std::string("Z\nE0000000,4M") + eof);
            usleep(50 * 1000);
            pty.type(std::string(1, eof));
            read_line(first, 255);
            read_line(second, 255);
            returned = true;
        },
        setup);
    EXPECT_EQ(line_text(first), "Z");
    EXPECT_FALSE(returned);
    EXPECT_EQ(run.result.status, 128 + SIGHUP);

    // Ctrl-D at the start of a line is the plain end of input: Enter.
    pty.type(std::string(1, eof));
    CommandText empty;
    run = run_console([&] { read_line(empty, 255); }, setup);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(empty.length, 0);
}

TEST_F(Terminal, ASignalThatEndsTheProcessRestoresTheTerminalFirst) {
    const int fatal[] = {SIGABRT, SIGSEGV, SIGQUIT};
    for (int signal_number : fatal) {
        SCOPED_TRACE(signal_number);
        Pty terminal(25, 80); // a fresh one each time: the child's drawing is all it holds
        ASSERT_TRUE(terminal.ok());
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            linux_install_signal_handlers();
            ConsoleSetup setup = drawn_on(terminal.slave);
            setup.input = ConsoleInput::Terminal;
            setup.input_fd = terminal.slave;
            linux_console_configure(setup); // raw mode from here on
            video_flush();                  // the whole screen is shown
            termios t;
            tcgetattr(terminal.slave, &t);
            if ((t.c_lflag & ICANON) != 0) {
                _exit(10);
            }
            raise(signal_number);
            _exit(11); // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        termios after;
        tcgetattr(terminal.slave, &after);
        EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG),
                  static_cast<tcflag_t>(ECHO | ICANON | ISIG));
        std::string shown = drain(terminal.master);
        EXPECT_NE(shown.find("\x1b[0m\x1b[?25h\x1b[?1049l"), std::string::npos);
    }
}
