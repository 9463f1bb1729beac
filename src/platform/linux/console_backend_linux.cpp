// The Linux console backend: the 80 by 25 screen model, drawn into a
// terminal with ECMA-48 sequences, the keys (read by terminal_input.cpp) and
// the plain text stream of a redirected output.
//
// The terminal shows the screen only once the program waits for input
// (interactive use, a key on the help page): from then on the whole screen,
// on the terminal's alternate screen, so that the user's own screen and
// history stay as they were. When the run ends, the rows that the exit
// handler leaves standing are printed as text where the shell's cursor is,
// so that the result stays readable; a run that never waited prints only
// those rows, inline like any command-line tool, and one that left no rows
// writes nothing at all.
#include "platform/console_backend.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/linux/fd_io.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/linux_console_backend.h"

namespace {

const int COLUMNS = 80;
const int ROWS = 25;
const uint8_t NORMAL_ATTRIBUTE = 0x07;

ScreenModel screen;
ConsoleSetup setup;
std::string redirected_text;
// The rows a run that never waited scrolled off the top of the screen (a
// long list as a parameter): printed before the rows left standing, as a
// command-line tool's lines scroll up the terminal.
std::string scrolled_rows;
bool stream_cr_pending = false; // a CR whose LF may follow in the next write
bool restored = true;
// The terminal shows the whole screen (on its alternate screen).
bool live = false;
// Standard output is redirected and the keys come from a terminal: the typed
// line is echoed there.
bool echoing = false;
// The terminal that shows the whole screen; -1 otherwise. Read by the signal
// handlers.
volatile std::sig_atomic_t drawn_terminal_fd = -1;

// Leaves the alternate screen with the terminal's own colours and cursor.
const char LEAVE_SCREEN[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
const char ENTER_SCREEN[] = "\x1b[?1049h";

// What the terminal shows: the part of the model in view and its cells.
struct TerminalView {
    bool valid = false;
    int rows = 0, columns = 0; // the terminal's size at the last drawing
    int first_row = 0, first_column = 0;
    int visible_rows = ROWS, visible_columns = COLUMNS;
    ScreenCell cells[ROWS][COLUMNS];
    int cursor_row = -1, cursor_column = -1;
    bool bell_pending = false;
};
TerminalView view;

void blank_screen() {
    for (auto& row : screen.cells) {
        for (ScreenCell& cell : row) {
            cell = {' ', NORMAL_ATTRIBUTE};
        }
    }
    screen.cursor_column = 0;
    screen.cursor_row = 0;
}

// The CGA colour order (blue = 1, red = 4) against the ANSI one (red = 1).
const int ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_attribute(std::string& out, uint8_t attribute) {
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07; // bit 7 is blink, kept off
    int fg_code = (foreground >= 8 ? 90 : 30) + ANSI_COLOUR[foreground & 7];
    out += "\x1b[0;" + std::to_string(fg_code) + ";" +
           std::to_string(40 + ANSI_COLOUR[background]) + "m";
}

void append_position(std::string& out, int row, int column) {
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

int clamp(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

bool same_cell(const ScreenCell& a, const ScreenCell& b) {
    return a.character == b.character && a.attribute == b.attribute;
}

// Code page 437 to the redirected stream: UTF-8, and LF alone as line end.
std::string stream_bytes(const char* chars, uint16_t count) {
    std::string out;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t c = static_cast<uint8_t>(chars[i]);
        if (stream_cr_pending) {
            stream_cr_pending = false;
            if (c != '\n') {
                out += '\r';
            }
        }
        switch (c) {
        case '\r':
            stream_cr_pending = true;
            break;
        case '\n':
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x0C:
            out += static_cast<char>(c);
            break;
        default:
            out += cp437_to_utf8(c);
            break;
        }
    }
    return out;
}

void stream_emit(const std::string& bytes) {
    if (setup.output == ConsoleOutput::RedirectedToMemory) {
        redirected_text += bytes;
    } else if (setup.output == ConsoleOutput::Redirected) {
        write_all(setup.output_fd, bytes);
    }
}

} // namespace

// --- the screen model ----------------------------------------------------

const ScreenModel& linux_screen() {
    return screen;
}

namespace {

// The row's characters from `start` up to its last one that is not blank,
// as UTF-8 at `out` (room for 3 bytes a cell); gives the bytes written.
size_t put_row(const ScreenModel& model, int row, int start, char* out) {
    const ScreenCell* cells = model.cells[row];
    int end = COLUMNS;
    while (end > start && (cells[end - 1].character == ' ' || cells[end - 1].character == 0)) {
        --end;
    }
    size_t length = 0;
    for (int column = start; column < end; ++column) {
        uint8_t c = cells[column].character;
        if (c >= 0x20 && c < 0x7F) {
            out[length++] = static_cast<char>(c); // ASCII, the same in both
        } else {
            length += put_cp437_as_utf8(out + length, c);
        }
    }
    return length;
}

} // namespace

std::string screen_row(const ScreenModel& model, int row, int start) {
    if (row < 0 || row >= ROWS || start >= COLUMNS) {
        return "";
    }
    std::string out(static_cast<size_t>(3 * (COLUMNS - start)), '\0');
    out.resize(put_row(model, row, start, out.data()));
    return out;
}

std::string screen_text_above_cursor(const ScreenModel& model) {
    int end = model.cursor_row;
    while (end > 0 && screen_row(model, end - 1).empty()) {
        --end;
    }
    std::string out;
    for (int row = 0; row < end; ++row) {
        out += screen_row(model, row);
        out += "\r\n";
    }
    return out;
}

std::string screen_text(const ScreenModel& model) {
    std::string out(ROWS * (3 * COLUMNS + 1), '\0');
    size_t length = 0;
    for (int row = 0; row < ROWS; ++row) {
        length += put_row(model, row, 0, out.data() + length);
        out[length++] = '\n';
    }
    out.resize(length);
    return out;
}

void video_put_text(uint8_t column, uint8_t row, const char* chars, uint8_t count,
                    uint8_t attribute) {
    if (row >= ROWS || column >= COLUMNS) {
        return;
    }
    int n = count < COLUMNS - column ? count : COLUMNS - column;
    ScreenCell* cell = &screen.cells[row][column];
    for (int i = 0; i < n; ++i) {
        cell[i] = {static_cast<uint8_t>(chars[i]), attribute};
    }
}

void video_scroll_up(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t attribute) {
    if (right >= COLUMNS || bottom >= ROWS || left > right || top > bottom) {
        return;
    }
    if (!live && top == 0 && left == 0 && right == COLUMNS - 1) {
        scrolled_rows += screen_row(screen, 0) + "\r\n";
    }
    for (int row = top; row < bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            screen.cells[row][column] = screen.cells[row + 1][column];
        }
    }
    for (int column = left; column <= right; ++column) {
        screen.cells[bottom][column] = {' ', attribute};
    }
    echo_scrolled(top, bottom);
}

void video_fill(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t attribute) {
    if (left > right || top > bottom || left >= COLUMNS || top >= ROWS) {
        return;
    }
    int last_row = bottom < ROWS ? bottom : ROWS - 1;
    int width = (right < COLUMNS ? right : COLUMNS - 1) - left + 1;
    // The first row's part cell by cell, the others as copies of it.
    ScreenCell* first = &screen.cells[top][left];
    for (int i = 0; i < width; ++i) {
        first[i] = {' ', attribute};
    }
    for (int row = top + 1; row <= last_row; ++row) {
        std::memcpy(&screen.cells[row][left], first, sizeof(ScreenCell) * width);
    }
}

void video_set_cursor(uint8_t column, uint8_t row) {
    if (column < COLUMNS && row < ROWS) {
        screen.cursor_column = column;
        screen.cursor_row = row;
    }
}

void video_bell() {
    view.bell_pending = true;
}

// A terminal's text starts light gray on black, as the PC's screen does.
uint8_t video_start_attribute() {
    return NORMAL_ATTRIBUTE;
}

// The screen model starts blank, its cursor top left.
uint16_t video_start_cursor() {
    return 0;
}

// Before every key or line read.
void video_flush() {
    echo_line_end();
    if (setup.output == ConsoleOutput::Terminal && !live) {
        live = true;
        view = TerminalView();
        write_all(setup.output_fd, ENTER_SCREEN);
        drawn_terminal_fd = setup.output_fd;
    }
    terminal_draw();
    console_input_arm_hook();
}

// --- the terminal ----------------------------------------------------------

// Redraws only the cells that changed since the last drawing. A terminal of
// at least 80x25 shows the screen in its top-left corner; a smaller one shows
// the part that ends with the cursor's row and column, so that the prompt
// and the line being typed stay in view.
void terminal_draw() {
    if (!live) {
        if (echoing) {
            echo_draw(screen);
        }
        return;
    }
    int rows = ROWS, columns = COLUMNS;
    winsize size{};
    if (ioctl(setup.output_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    }
    int visible_rows = rows < ROWS ? rows : ROWS;
    int visible_columns = columns < COLUMNS ? columns : COLUMNS;
    int first_row = clamp(screen.cursor_row - visible_rows + 1, 0, ROWS - visible_rows);
    int first_column =
        clamp(screen.cursor_column - visible_columns + 1, 0, COLUMNS - visible_columns);

    std::string out;
    bool full = !view.valid || rows != view.rows || columns != view.columns ||
                first_row != view.first_row || first_column != view.first_column;
    if (full) {
        out += "\x1b[0m\x1b[H\x1b[2J";
        view.valid = true;
        view.rows = rows;
        view.columns = columns;
        view.first_row = first_row;
        view.first_column = first_column;
        view.visible_rows = visible_rows;
        view.visible_columns = visible_columns;
    }
    std::string cells;
    int at_row = -1, at_column = -1;
    int attribute = -1;
    for (int row = first_row; row < first_row + visible_rows; ++row) {
        for (int column = first_column; column < first_column + visible_columns; ++column) {
            const ScreenCell& cell = screen.cells[row][column];
            if (!full && same_cell(cell, view.cells[row][column])) {
                continue;
            }
            if (at_row != row || at_column != column) {
                append_position(cells, row - first_row, column - first_column);
            }
            if (cell.attribute != attribute) {
                attribute = cell.attribute;
                append_attribute(cells, cell.attribute);
            }
            cells += cp437_to_utf8(cell.character);
            view.cells[row][column] = cell;
            at_row = row;
            at_column = column + 1;
        }
    }
    if (!cells.empty()) {
        out += "\x1b[?25l"; // no cursor flicker while drawing
        out += cells;
    }
    if (!out.empty() || screen.cursor_row != view.cursor_row ||
        screen.cursor_column != view.cursor_column) {
        append_position(out, screen.cursor_row - first_row, screen.cursor_column - first_column);
        out += "\x1b[?25h";
        view.cursor_row = screen.cursor_row;
        view.cursor_column = screen.cursor_column;
    }
    if (view.bell_pending) {
        out += '\a';
        view.bell_pending = false;
    }
    if (!out.empty()) {
        write_all(setup.output_fd, out);
    }
}

void terminal_redraw() {
    if (live) {
        view.valid = false;
        terminal_draw();
    } else if (echoing) {
        echo_redraw(screen);
    }
}

void terminal_line_input_begins() {
    if (echoing) {
        echo_line_begin(screen);
    }
}

// --- configuration and the redirected stream ------------------------------

void linux_console_configure(const ConsoleSetup& new_setup) {
    setup = new_setup;
    redirected_text.clear();
    scrolled_rows.clear();
    stream_cr_pending = false;
    blank_screen();
    view = TerminalView();
    restored = false;
    live = false;
    drawn_terminal_fd = -1;
    console_input_configure(setup);
    echoing = setup.output == ConsoleOutput::Redirected && setup.input == ConsoleInput::Terminal &&
              isatty(setup.input_fd);
    if (echoing) {
        echo_open(setup.input_fd);
    }
}

bool linux_console_redirected() {
    return setup.output == ConsoleOutput::Redirected ||
           setup.output == ConsoleOutput::RedirectedToMemory;
}

const std::string& linux_redirected_text() {
    return redirected_text;
}

int video_read_key() {
    return input_read_key();
}

int video_read_line_key() {
    return input_read_line_key();
}

bool video_keys_typed() {
    return input_keys_typed();
}

bool stream_write(const char* chars, uint16_t count) {
    std::string bytes = stream_bytes(chars, count);
    if (setup.output == ConsoleOutput::Redirected) {
        return write_all(setup.output_fd, bytes);
    }
    stream_emit(bytes);
    return true;
}

// The terminal gets back its normal screen, with its own colours and
// cursor, and the rows that the run left standing are printed there; the
// input side leaves raw mode. (A terminal without an alternate screen ignores
// the switch: the clearing before it keeps the print from standing below the
// drawn screen.)
void linux_console_restore() {
    if (restored) {
        return;
    }
    restored = true;
    drawn_terminal_fd = -1;
    if (stream_cr_pending) {
        stream_cr_pending = false;
        stream_emit("\r");
    }
    if (echoing) {
        echo_close();
        echoing = false;
    }
    if (setup.output == ConsoleOutput::Terminal) {
        std::string out;
        if (live) {
            out += "\x1b[0m\x1b[H\x1b[2J";
            out += LEAVE_SCREEN;
        } else {
            out += scrolled_rows;
        }
        out += screen_text_above_cursor(screen);
        if (view.bell_pending) {
            out += '\a';
            view.bell_pending = false;
        }
        if (!out.empty()) {
            write_all(setup.output_fd, out);
        }
    }
    live = false;
    console_input_restore();
}

void terminal_reset_from_signal() {
    int fd = drawn_terminal_fd;
    if (fd >= 0) {
        ssize_t ignored = ::write(fd, LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
        (void)ignored;
    }
}

void terminal_return_after_resume() {
    int fd = drawn_terminal_fd;
    if (fd >= 0) {
        ssize_t ignored = ::write(fd, ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
        (void)ignored;
    }
}
