// The Linux ends of the console: the screen model that the video backend
// draws into, where its input comes from and where redirected text goes.
#pragma once

#include <stdint.h>
#include <string>

struct ScreenCell {
    uint8_t character; // code page 437
    uint8_t attribute; // background << 4 | foreground
};

struct ScreenModel {
    ScreenCell cells[25][80];
    uint8_t cursor_column; // 0-based
    uint8_t cursor_row;    // 0-based
};

// The screen model of the current (or last) run.
const ScreenModel& linux_screen();
// The 25 rows as UTF-8 text, trailing blanks removed, each ended by "\n".
std::string screen_text(const ScreenModel& screen);
// The rows above the cursor's row (those the exit handler leaves standing)
// as UTF-8, trailing blanks and trailing blank rows removed, each ended by
// "\r\n": what a run leaves printed in the terminal.
std::string screen_text_above_cursor(const ScreenModel& screen);
// One row (0-based) as UTF-8 from column `start` (0-based), trailing blanks
// removed.
std::string screen_row(const ScreenModel& screen, int row, int start = 0);

// Code page 437 to UTF-8, one character: written at `at` (room for three
// bytes; gives the count), or as a text.
size_t put_cp437_as_utf8(char* at, uint8_t character);
std::string cp437_to_utf8(uint8_t character);
std::string cp437_to_utf8(const std::string& text);

enum class ConsoleOutput {
    Terminal,           // the screen model is drawn into the terminal on output_fd once
                        // input is waited for; the rows left standing are printed at the end
    Redirected,         // text goes to output_fd as plain UTF-8 with LF line ends; keys
                        // typed on a terminal are echoed on that terminal
    ScreenOnly,         // like a terminal, but nothing is drawn (--print-screen, tests)
    RedirectedToMemory, // redirected, and the text is collected in memory
};

enum class ConsoleInput {
    Terminal, // raw mode on input_fd: keys as they are typed
    Stream,   // lines from input_fd (a pipe or a file)
    Memory,   // lines from `input_text`
};

struct ConsoleSetup {
    ConsoleOutput output = ConsoleOutput::ScreenOnly;
    ConsoleInput input = ConsoleInput::Memory;
    int output_fd = 1;
    int input_fd = 0;
    std::string input_text;
};

// Set before a run; the video backend and the stdout handle entry follow it.
void linux_console_configure(const ConsoleSetup& setup);
bool linux_console_redirected();
// The text collected with ConsoleOutput::RedirectedToMemory.
const std::string& linux_redirected_text();
// Called before the console blocks to wait for input (a key or a line from
// a terminal or a stream; not for memory input): the memtap command saves the
// machine's state there, so that every completed command lasts.
void linux_set_before_input_hook(void (*hook)());

// SIGINT, SIGTERM and SIGHUP become a break request, acted on at the next
// console output or key read (a blocking read returns at once). SIGPIPE is
// ignored. SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGQUIT restore the
// terminal and then end the process as they would have. SIGTSTP (Ctrl-Z)
// hands the terminal back before the process stops; SIGCONT and SIGWINCH
// have the screen drawn anew.
void linux_install_signal_handlers();

// Restores the terminal (echo, canonical mode, colours, cursor) if it was
// changed; safe to call more than once. (Not from a signal handler: the
// fatal signals have their own async-signal-safe reset.)
void linux_console_restore();
