// Keys and lines on Linux: a terminal in raw mode, a stream of lines (pipe or
// file), or lines held in memory; and the signals that become a break.
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "platform/console_backend.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/linux_console_backend.h"
#include "platform/linux/linux_services.h"
#include "platform/termination.h"

namespace {

// What a byte source gives besides the bytes 0..255.
const int END_OF_INPUT = -1;
const int INTERRUPTED = -2; // a break request arrived while waiting
const int TIMED_OUT = -3;

// How long the rest of an escape sequence may take to arrive: a lone Esc is
// followed by nothing within this time.
const int SEQUENCE_TIMEOUT_MS = 50;
// A blocking wait looks at the break flag this often, so that a signal that
// arrives just before the wait is still acted on.
const int BREAK_POLL_MS = 200;

const uint8_t CTRL_C = 0x03;

ConsoleInput mode = ConsoleInput::Memory;
int input_fd = 0;
std::string memory_text;
size_t memory_position = 0;
std::string stream_buffer;
size_t stream_position = 0;
bool stream_ended = false;
// Some bytes of a line have been read from the stream and its line end has
// not: the end of input from a terminal then cuts the line short.
bool stream_line_open = false;
// A byte read too far (it ended a broken UTF-8 sequence), read again next.
int pushed_back = -1;

// Read by the signal handlers as well.
volatile std::sig_atomic_t raw_mode = false;
termios saved_termios;
termios raw_termios;
// Set by SIGWINCH and SIGCONT: the screen is drawn anew at the next wait.
volatile std::sig_atomic_t redraw_requested = false;
// The terminal was handed back before the process stopped.
volatile std::sig_atomic_t suspended = false;
struct sigaction suspend_action;

void (*before_input_hook)() = nullptr;
bool hook_armed = false;

void before_input() {
    if (mode != ConsoleInput::Memory && hook_armed && before_input_hook != nullptr) {
        hook_armed = false;
        before_input_hook();
    } else {
        hook_armed = false;
    }
}

// Waits until `fd` is readable. timeout_ms < 0 waits without limit.
int wait_readable(int fd, int timeout_ms, bool redraw) {
    int waited = 0;
    for (;;) {
        if (break_requested()) {
            return INTERRUPTED;
        }
        if (redraw_requested) {
            redraw_requested = false;
            terminal_redraw();
        }
        int slice = BREAK_POLL_MS;
        if (timeout_ms >= 0 && timeout_ms - waited < slice) {
            slice = timeout_ms - waited;
        }
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, slice);
        if (r > 0) {
            return 0;
        }
        if (r < 0 && errno != EINTR) {
            return END_OF_INPUT;
        }
        if (r == 0) {
            waited += slice;
            if (timeout_ms >= 0 && waited >= timeout_ms) {
                return TIMED_OUT;
            }
            if (redraw) {
                terminal_draw(); // the terminal may have been resized
            }
        }
    }
}

// The end of the stream. A terminal (canonical mode, --print-screen) that
// ends in the middle of a line has gone away, or the user gave up the line
// with Ctrl-D: that line must not run, so it is a hangup.
int stream_end() {
    stream_ended = true;
    if (stream_line_open && isatty(input_fd)) {
        stream_line_open = false;
        linux_request_break(SIGHUP);
        return INTERRUPTED;
    }
    return END_OF_INPUT;
}

int stream_byte() {
    if (stream_position < stream_buffer.size()) {
        return static_cast<uint8_t>(stream_buffer[stream_position++]);
    }
    while (!stream_ended) {
        int w = wait_readable(input_fd, -1, false);
        if (w == INTERRUPTED) {
            return INTERRUPTED;
        }
        if (w == END_OF_INPUT) {
            break;
        }
        char buffer[4096];
        ssize_t n = ::read(input_fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        stream_buffer.assign(buffer, static_cast<size_t>(n));
        stream_position = 1;
        return static_cast<uint8_t>(stream_buffer[0]);
    }
    return stream_end();
}

int line_byte() {
    if (pushed_back >= 0) {
        int b = pushed_back;
        pushed_back = -1;
        return b;
    }
    if (mode == ConsoleInput::Memory) {
        if (memory_position < memory_text.size()) {
            return static_cast<uint8_t>(memory_text[memory_position++]);
        }
        return END_OF_INPUT;
    }
    int b = stream_byte();
    if (b >= 0) {
        stream_line_open = b != '\n';
    }
    return b;
}

// One byte from the terminal, waiting at most timeout_ms (< 0: no limit).
int terminal_byte(int timeout_ms) {
    if (pushed_back >= 0) {
        int b = pushed_back;
        pushed_back = -1;
        return b;
    }
    for (;;) {
        int w = wait_readable(input_fd, timeout_ms, timeout_ms < 0);
        if (w != 0) {
            return w;
        }
        uint8_t b;
        ssize_t n = ::read(input_fd, &b, 1);
        if (n == 1) {
            return b;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        return END_OF_INPUT;
    }
}

// The continuation bytes of a UTF-8 character whose lead byte was read. A
// byte that is no continuation (10xxxxxxb) ends a broken sequence, which
// adds nothing; that byte is read again as the next one, so that a line end
// right after a stray lead byte still ends the line.
template <typename NextByte> int utf8_key(uint8_t lead, NextByte next) {
    uint8_t bytes[4] = {lead, 0, 0, 0};
    const int capacity = static_cast<int>(sizeof bytes);
    int length = utf8_sequence_length(lead);
    if (length > capacity) { // the loop below is bounded by the array it fills
        length = capacity;
    }
    for (int i = 1; i < length; ++i) {
        int b = next();
        if (b < 0) {
            return KEY_EXTENDED;
        }
        if ((b & 0xC0) != 0x80) {
            pushed_back = b;
            return KEY_EXTENDED;
        }
        bytes[i] = static_cast<uint8_t>(b);
    }
    return utf8_key_to_cp437(bytes, length);
}

// The rest of an escape sequence after ESC: CSI (ESC [ parameters final),
// SS3 (ESC O x), the Linux console's ESC [ [ x, or an Alt-modified key.
void consume_escape_sequence(int second) {
    if (second == 'O') {
        terminal_byte(SEQUENCE_TIMEOUT_MS);
        return;
    }
    if (second != '[') {
        return;
    }
    int b = terminal_byte(SEQUENCE_TIMEOUT_MS);
    if (b == '[') {
        terminal_byte(SEQUENCE_TIMEOUT_MS);
        return;
    }
    while (b >= 0 && !(b >= 0x40 && b <= 0x7E)) {
        b = terminal_byte(SEQUENCE_TIMEOUT_MS);
    }
}

int terminal_key() {
    terminal_draw();
    int b = terminal_byte(-1);
    if (b == INTERRUPTED) {
        return KEY_EXTENDED; // the console acts on the break
    }
    if (b == END_OF_INPUT) {
        // Raw mode has no end-of-file key: the terminal has hung up. Nothing
        // of a half-typed line may run.
        linux_request_break(SIGHUP);
        return KEY_EXTENDED;
    }
    switch (b) {
    case CTRL_C:
        linux_request_break();
        return KEY_EXTENDED;
    case '\r':
    case '\n':
        return KEY_ENTER;
    case 0x7F:
    case 0x08:
        return KEY_BACKSPACE;
    case 0x1B: {
        int second = terminal_byte(SEQUENCE_TIMEOUT_MS);
        if (second < 0) {
            return KEY_ESCAPE;
        }
        consume_escape_sequence(second);
        return KEY_EXTENDED;
    }
    default:
        if (b >= 0x80) {
            return utf8_key(static_cast<uint8_t>(b),
                            [] { return terminal_byte(SEQUENCE_TIMEOUT_MS); });
        }
        return b;
    }
}

bool from_terminal() {
    return mode == ConsoleInput::Terminal && raw_mode;
}

void on_break_signal(int signal_number) {
    linux_request_break(signal_number);
}

// A crash or a signal that ends the process at once: the terminal gets its
// modes, colours and cursor back (async-signal-safe calls only), then the
// signal takes its default course once the handler returns.
void on_fatal_signal(int signal_number) {
    if (raw_mode) {
        tcsetattr(input_fd, TCSANOW, &saved_termios);
    }
    terminal_reset_from_signal();
    raise(signal_number);
}

// Ctrl-Z (the terminal's suspend key, which raw mode keeps) or SIGTSTP from
// outside: the terminal is handed back as it was, then the process stops
// as it would have. The drawing returns when it continues.
void on_suspend(int) {
    int saved_errno = errno;
    terminal_reset_from_signal();
    if (raw_mode) {
        tcsetattr(input_fd, TCSANOW, &saved_termios);
    }
    suspended = true;
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP); // stops here until SIGCONT (on_continue runs first)
    sigaction(SIGTSTP, &suspend_action, nullptr);
    errno = saved_errno;
}

// The process continues (after a suspend, or a SIGSTOP whose shell may have
// reset the terminal's modes): raw mode again, and the screen drawn anew.
void on_continue(int) {
    int saved_errno = errno;
    if (raw_mode) {
        tcsetattr(input_fd, TCSANOW, &raw_termios);
    }
    if (suspended) {
        suspended = false;
        terminal_return_after_resume();
    }
    redraw_requested = true;
    errno = saved_errno;
}

void on_resize(int) {
    redraw_requested = true;
}

} // namespace

void console_input_configure(const ConsoleSetup& setup) {
    mode = setup.input;
    input_fd = setup.input_fd;
    memory_text = setup.input_text;
    memory_position = 0;
    stream_buffer.clear();
    stream_position = 0;
    stream_ended = false;
    stream_line_open = false;
    pushed_back = -1;
    hook_armed = false;
    raw_mode = false;
    if (mode == ConsoleInput::Terminal && isatty(input_fd) &&
        tcgetattr(input_fd, &saved_termios) == 0) {
        // Keys one by one, unechoed; Ctrl-C arrives as the byte 03h and
        // Ctrl-\, Ctrl-S and Ctrl-Q as plain keys. The suspend key (Ctrl-Z)
        // keeps its signal, so that the whole job stops as the shell expects.
        termios raw = saved_termios;
        raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | IEXTEN));
        raw.c_lflag |= ISIG;
        raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));
        raw.c_cc[VINTR] = _POSIX_VDISABLE;
        raw.c_cc[VQUIT] = _POSIX_VDISABLE;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw_termios = raw;
        raw_mode = tcsetattr(input_fd, TCSANOW, &raw) == 0;
    }
}

void console_input_restore() {
    if (raw_mode) {
        tcsetattr(input_fd, TCSANOW, &saved_termios);
        raw_mode = false;
    }
}

void console_input_arm_hook() {
    hook_armed = true;
}

void linux_set_before_input_hook(void (*hook)()) {
    before_input_hook = hook;
}

// For read_key: from a terminal the key as typed; from lines, the first
// character of the next line (an empty line or the end of input is Enter).
int input_read_key() {
    before_input();
    if (from_terminal()) {
        return terminal_key();
    }
    int b = line_byte();
    while (b == '\r') {
        b = line_byte();
    }
    if (b == INTERRUPTED) {
        return KEY_EXTENDED;
    }
    if (b == END_OF_INPUT || b == '\n') {
        return KEY_ENTER;
    }
    int key = b < 0x80 ? b : utf8_key(static_cast<uint8_t>(b), [] { return line_byte(); });
    for (int rest = line_byte(); rest >= 0 && rest != '\n'; rest = line_byte()) {
    }
    return key;
}

// For read_line: every byte of a line is a key; '\n' is Enter, '\r' is
// dropped, and the end of input ends the line.
int input_read_line_key() {
    before_input();
    if (from_terminal()) {
        terminal_line_input_begins();
        return terminal_key();
    }
    for (;;) {
        int b = line_byte();
        if (b == INTERRUPTED) {
            return KEY_EXTENDED;
        }
        if (b == END_OF_INPUT || b == '\n') {
            return KEY_ENTER;
        }
        if (b == '\r') {
            continue;
        }
        if (b >= 0x80) {
            return utf8_key(static_cast<uint8_t>(b), [] { return line_byte(); });
        }
        return b;
    }
}

bool input_keys_typed() {
    return from_terminal();
}

// SIGINT, SIGTERM and SIGHUP only mark a break request (async-signal-safe).
// The signals that end the process at once restore the terminal first.
// Without SA_RESTART a blocking wait returns at once and the console acts on
// the break. SIGPIPE is ignored so that a closed pipe on standard output is
// a failed write, which ends the run in order.
void linux_install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_break_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal_number, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    // SA_RESETHAND: the raise() in the handler, delivered on its return,
    // ends the process as the signal would have.
    struct sigaction fatal {};
    fatal.sa_handler = on_fatal_signal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_RESETHAND;
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) {
        sigaction(signal_number, &fatal, nullptr);
    }
    // Job control and resizing. SA_RESTART: they interrupt no read or write
    // (a wait for input returns early all the same and redraws). A suspend
    // that the caller ignores stays ignored.
    struct sigaction before_tstp {};
    sigaction(SIGTSTP, nullptr, &before_tstp);
    suspend_action = {};
    suspend_action.sa_handler = on_suspend;
    sigemptyset(&suspend_action.sa_mask);
    suspend_action.sa_flags = SA_RESTART;
    if (before_tstp.sa_handler != SIG_IGN) {
        sigaction(SIGTSTP, &suspend_action, nullptr);
    }
    struct sigaction redraw {};
    sigemptyset(&redraw.sa_mask);
    redraw.sa_flags = SA_RESTART;
    redraw.sa_handler = on_continue;
    sigaction(SIGCONT, &redraw, nullptr);
    redraw.sa_handler = on_resize;
    sigaction(SIGWINCH, &redraw, nullptr);
}
