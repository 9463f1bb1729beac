// The text console over the video backend: window, cursor, colours,
// wrapping and scrolling, control characters, line editing, the routing of
// text to a redirected standard output, and the break check.
#include "platform/console.h"

#include "platform/break_request.h"
#include "platform/console_backend.h"
#include "platform/output_routing.h"
#include "platform/termination.h"
#include "platform/text_helpers.h"

namespace {

// The window (its edges, inclusive) and the cursor in 0-based screen
// coordinates.
uint8_t left_edge = 0;
uint8_t top_edge = 0;
uint8_t right_edge = SCREEN_COLUMNS - 1;
uint8_t bottom_edge = SCREEN_ROWS - 1;
uint8_t column = 0;
uint8_t row = 0;
uint8_t attribute = 0x07;

// Set while a break is acted on: the "^C" and the exit handler's own output
// must not notice the same break again.
bool break_in_progress = false;
// Set after a write to the redirected output failed: the exit handler's
// text is dropped, so the run ends with the failure's status.
bool stream_failed = false;

const uint8_t STREAM_FAILED_STATUS = 74;
const uint8_t BLINK_BIT = 0x80;
// DOS line input holds at most 126 typed characters (its buffer of 128 keeps
// the count and the carriage return); further keys add nothing.
const uint16_t LINE_INPUT_LIMIT = 126;

void place_cursor() {
    video_set_cursor(column, row);
}

// Down one row; at the window's bottom the window scrolls up instead.
void line_feed() {
    if (row < bottom_edge) {
        ++row;
    } else {
        video_scroll_up(left_edge, top_edge, right_edge, bottom_edge, attribute);
    }
}

// The characters the teletype acts on rather than shows: BEL, BS, LF, CR.
bool is_control(uint8_t c) {
    return c == '\r' || c == '\n' || c == 0x08 || c == 0x07;
}

// Text at the cursor: the characters between the controls in runs, each to
// the window's right edge at the most. The cursor wraps to the next row as
// soon as the window's last column is written, as the BIOS teletype does.
void screen_out(const char* chars, uint16_t count) {
    while (count > 0) {
        screen_drawn = true;
        uint8_t c = static_cast<uint8_t>(*chars);
        uint8_t n = 1;
        if (c == '\r') {
            column = left_edge;
        } else if (c == '\n') {
            line_feed();
        } else if (c == 0x08) {
            if (column > left_edge) {
                --column;
            }
        } else if (c == 0x07) {
            video_bell();
        } else {
            uint8_t room = static_cast<uint8_t>(right_edge - column + 1);
            uint8_t most = count < room ? static_cast<uint8_t>(count) : room;
            while (n < most && !is_control(static_cast<uint8_t>(chars[n]))) {
                ++n;
            }
            video_put_text(column, row, chars, n, attribute);
            if (n < room) {
                column = static_cast<uint8_t>(column + n);
            } else {
                column = left_edge;
                line_feed();
            }
        }
        chars += n;
        count = static_cast<uint16_t>(count - n);
    }
}

void screen_put(uint8_t c) {
    screen_out(reinterpret_cast<const char*>(&c), 1);
}

void check_break();

void stream_out(const char* chars, uint16_t count) {
    if (stream_failed || count == 0) {
        return;
    }
    if (!stream_write(chars, count)) {
        stream_failed = true;
        terminate(STREAM_FAILED_STATUS);
    }
}

const char BLANKS[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                         ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Text to the redirected stream or to the screen.
void text_out(const char* chars, uint16_t count) {
    if (output_redirected) {
        stream_out(chars, count);
    } else {
        screen_out(chars, count);
        place_cursor();
    }
}

// The text operations' common end: padding to the field width, then the
// characters.
void put_text(const char* chars, uint16_t count, uint8_t width) {
    check_break();
    uint16_t padding = count < width ? static_cast<uint16_t>(width - count) : 0;
    while (padding > 0) {
        uint16_t n = padding < sizeof BLANKS ? padding : sizeof BLANKS;
        text_out(BLANKS, n);
        padding = static_cast<uint16_t>(padding - n);
    }
    text_out(chars, count);
}

// A pending break (Ctrl-C, Ctrl-Break) is acted on at the start of every
// output operation and key read: "^C", a line end, and the program ends.
void check_break() {
    if (break_in_progress || !break_requested()) {
        return;
    }
    break_in_progress = true;
    put_text("^C\r\n", 4, 0);
    terminate(break_exit_status());
}

// Erases the character before the cursor during line input; the echo may
// have wrapped to the next row.
void erase_echoed_char() {
    if (column > left_edge) {
        --column;
    } else if (row > top_edge) {
        --row;
        column = right_edge;
    } else {
        return;
    }
    video_put_text(column, row, " ", 1, attribute);
    place_cursor();
}

bool is_printable(int key) {
    return key >= 0x20 && key <= 0x7E;
}

} // namespace

bool screen_drawn = false;

void console_init() {
    left_edge = 0;
    top_edge = 0;
    right_edge = SCREEN_COLUMNS - 1;
    bottom_edge = SCREEN_ROWS - 1;
    // The cursor stays where the program found it; a screen of more
    // than 25 rows is written in its first 25.
    uint16_t cursor = video_start_cursor();
    column = static_cast<uint8_t>(cursor);
    row = static_cast<uint8_t>(cursor >> 8);
    if (row >= SCREEN_ROWS) {
        row = SCREEN_ROWS - 1;
    }
    attribute = static_cast<uint8_t>(video_start_attribute() & ~BLINK_BIT);
    break_in_progress = false;
    stream_failed = false;
    screen_drawn = false;
}

uint8_t current_attribute() {
    return attribute;
}

void clear_window() {
    check_break();
    screen_drawn = true;
    video_fill(left_edge, top_edge, right_edge, bottom_edge, attribute);
    column = left_edge;
    row = top_edge;
    place_cursor();
}

void set_text_colour(uint8_t colour) {
    attribute = static_cast<uint8_t>((attribute & 0xF0) | (colour & 0x0F));
}

void set_text_background(uint8_t colour) {
    attribute = static_cast<uint8_t>((attribute & 0x0F) | ((colour & 0x07) << 4));
}

void set_window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    if (left < 1 || top < 1 || left > right || top > bottom || right > SCREEN_COLUMNS ||
        bottom > SCREEN_ROWS) {
        return;
    }
    left_edge = static_cast<uint8_t>(left - 1);
    top_edge = static_cast<uint8_t>(top - 1);
    right_edge = static_cast<uint8_t>(right - 1);
    bottom_edge = static_cast<uint8_t>(bottom - 1);
    column = left_edge;
    row = top_edge;
    place_cursor();
}

void goto_xy(uint8_t x, uint8_t y) {
    // 0-based; a 0 becomes 255, which lies outside every window.
    uint8_t dx = static_cast<uint8_t>(x - 1);
    uint8_t dy = static_cast<uint8_t>(y - 1);
    if (dx > static_cast<uint8_t>(right_edge - left_edge) ||
        dy > static_cast<uint8_t>(bottom_edge - top_edge)) {
        return;
    }
    column = static_cast<uint8_t>(left_edge + dx);
    row = static_cast<uint8_t>(top_edge + dy);
    place_cursor();
}

uint8_t cursor_row() {
    return static_cast<uint8_t>(row - top_edge + 1);
}
uint8_t cursor_column() {
    return static_cast<uint8_t>(column - left_edge + 1);
}
uint8_t window_top() {
    return static_cast<uint8_t>(top_edge + 1);
}

char read_key() {
    video_flush();
    check_break();
    int key = video_read_key();
    check_break();
    return static_cast<char>(key);
}

// The echo of the typed line is keyboard echo: it always goes on the screen,
// even when the program's text goes to a redirected output.
bool read_line(CommandText& line, uint16_t capacity) {
    video_flush();
    check_break();
    if (capacity > LINE_INPUT_LIMIT) {
        capacity = LINE_INPUT_LIMIT;
    }
    line.length = 0;
    bool cut = false;
    for (;;) {
        int key = video_read_line_key();
        check_break();
        if (key == KEY_ENTER) {
            screen_put('\r');
            screen_put('\n');
            place_cursor();
            return !cut;
        }
        if (key == KEY_BACKSPACE) {
            if (line.length > 0) {
                --line.length;
                erase_echoed_char();
            }
        } else if (key == KEY_ESCAPE) {
            while (line.length > 0) {
                --line.length;
                erase_echoed_char();
            }
        } else if (is_printable(key)) {
            if (line.length < capacity) {
                line.chars[line.length++] = static_cast<char>(key);
                screen_put(static_cast<uint8_t>(key));
                place_cursor();
            } else if (!video_keys_typed()) {
                cut = true; // a typed key adds nothing, as its echo shows
            }
        } else if (!video_keys_typed()) {
            // A piped tab, control byte or character without a CP437 form:
            // the echo cannot show it dropped, so the line must not run.
            cut = true;
        }
    }
}

void write_text(const char* chars, uint16_t count, uint8_t width) {
    put_text(chars, count, width);
}

// In pieces of up to a row: the width (at most a row) pads the first. A
// text of whole rows ends in an empty piece, which only puts the cursor
// where it is.
static void write_pieces(const char* s, uint8_t width) {
    char chars[SCREEN_COLUMNS];
    TextReader r = text_reader(s);
    uint16_t n;
    do {
        n = read_text_chars(r, chars, sizeof chars);
        put_text(chars, n, width);
        width = 0;
    } while (n == sizeof chars);
}

void write_text(const char* s, uint8_t width) {
    write_pieces(s, width);
}

// Without a width: most texts are written so, and their calls then pass
// no width.
void write_text(const char* s) {
    write_pieces(s, 0);
}

void write_char(char c) {
    put_text(&c, 1, 0);
}

static void put_number(int32_t value, uint8_t width) {
    DecimalText digits = int_to_text(value);
    put_text(digits.chars, digits.length, width);
}

void write_number(int32_t value, uint8_t width) {
    put_number(value, width);
}

void write_number(int32_t value) {
    put_number(value, 0);
}

void write_newline() {
    put_text("\r\n", 2, 0);
}
