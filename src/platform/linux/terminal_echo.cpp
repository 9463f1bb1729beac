// The keyboard echo on the terminal while standard output is redirected: the
// program's text goes to the file or pipe, and the line being typed shows
// where it is typed, as a terminal's own echo would show it. The line is
// taken from the screen model, where the console echoes it.
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/linux/fd_io.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/linux_console_backend.h"

namespace {

struct EchoLine {
    int fd = -1;
    bool active = false; // a line is being typed and shown
    int first_row = 0;   // where the echo began in the model
    int first_column = 0;
    int row = 0;              // the model row shown on the terminal's line
    std::string shown;        // what that line shows
    bool shown_known = false; // false: the line is drawn anew
    int shown_cursor = -1;    // the terminal's cursor column on it
};
EchoLine echo;

int start_column(int row) {
    return row == echo.first_row ? echo.first_column : 0;
}

} // namespace

void echo_open(int input_fd) {
    echo = EchoLine();
    const char* name = ttyname(input_fd);
    echo.fd = ::open(name != nullptr ? name : "/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

void echo_close() {
    echo_line_end();
    if (echo.fd >= 0) {
        ::close(echo.fd);
    }
    echo = EchoLine();
}

void echo_line_begin(const ScreenModel& screen) {
    if (echo.fd < 0 || echo.active) {
        return;
    }
    echo.active = true;
    echo.first_row = echo.row = screen.cursor_row;
    echo.first_column = screen.cursor_column;
    echo.shown.clear();
    echo.shown_known = true;
    echo.shown_cursor = 0;
}

void echo_draw(const ScreenModel& screen) {
    if (!echo.active) {
        return;
    }
    std::string out;
    // The echo wrapped to the next row: the terminal's line is done.
    while (echo.row < screen.cursor_row) {
        out += "\r\n";
        ++echo.row;
        echo.shown.clear();
        echo.shown_known = true;
        echo.shown_cursor = 0;
    }
    // Backspace went back over the wrap.
    while (echo.row > screen.cursor_row && echo.row > echo.first_row) {
        out += "\x1b[A";
        --echo.row;
        echo.shown_known = false;
        echo.shown_cursor = -1;
    }
    int start = start_column(echo.row);
    std::string text = screen_row(screen, echo.row, start);
    if (!echo.shown_known || text != echo.shown) {
        out += '\r';
        out += text;
        out += "\x1b[K";
        echo.shown = text;
        echo.shown_known = true;
        echo.shown_cursor = -1;
    }
    int cursor = screen.cursor_column > start ? screen.cursor_column - start : 0;
    if (cursor != echo.shown_cursor) {
        out += "\r";
        if (cursor > 0) {
            out += "\x1b[" + std::to_string(cursor) + "C";
        }
        echo.shown_cursor = cursor;
    }
    if (!out.empty()) {
        write_all(echo.fd, out);
    }
}

void echo_redraw(const ScreenModel& screen) {
    echo.shown_known = false;
    echo.shown_cursor = -1;
    echo_draw(screen);
}

void echo_scrolled(int top, int bottom) {
    if (echo.active && echo.row > top && echo.row <= bottom) {
        --echo.row;
        if (echo.first_row > top) {
            --echo.first_row;
        }
    }
}

void echo_line_end() {
    if (echo.active) {
        echo.active = false;
        write_all(echo.fd, "\r\n");
    }
}
