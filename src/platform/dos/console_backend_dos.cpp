// The video and keyboard backend of memtap.com: cells straight into the text
// memory of the active display page, the cursor through BIOS interrupt 10h,
// keys through BIOS interrupt 16h, redirected text through DOS handle 1.
#include "platform/console_backend.h"
#include "platform/dos/dos_internal.h"

namespace {

const uint8_t COLUMNS = 80;
const uint8_t ROWS = 25;

const uint16_t BIOS_DATA_SEGMENT = 0x0040;
const uint16_t BIOS_PAGE_START = 0x4E; // offset of the active page in video memory
const uint16_t BIOS_CURSORS = 0x50;    // each page's cursor: row << 8 | column

uint16_t text_segment = 0xB800;
uint16_t page_start;
uint8_t active_page;
uint8_t attribute_at_start = 0x07;

uint16_t cell_offset(uint8_t column, uint8_t row) {
    return static_cast<uint16_t>(page_start + (row * COLUMNS + column) * 2);
}

// `count` cells copied from `from` to the lower offset `to` of the text
// memory, upwards.
void copy_cells(uint16_t to, uint16_t from, uint16_t count) {
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "movw %w3, %%ds\n\t"
                 "movw %w3, %%es\n\t"
                 "rep movsw\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "+D"(to), "+S"(from), "+c"(count)
                 : "r"(text_segment)
                 : "memory");
}

// `count` cells from `at` on set to `cell`.
void fill_cells(uint16_t at, uint16_t count, uint16_t cell) {
    asm volatile("pushw %%es\n\t"
                 "movw %w2, %%es\n\t"
                 "rep stosw\n\t"
                 "popw %%es"
                 : "+D"(at), "+c"(count)
                 : "r"(text_segment), "a"(cell)
                 : "memory");
}

// One key from the BIOS: the character, 0 for a key without one. Ctrl-C and
// Ctrl-Break are break requests and give 0.
int read_bios_key() {
    RealModeRegisters regs = bios_int_16(0x0000);
    uint8_t character = static_cast<uint8_t>(regs.ax);
    uint8_t scan_code = static_cast<uint8_t>(regs.ax >> 8);
    if (regs.ax == 0 || character == 0x03) {
        take_break_request();
        return KEY_EXTENDED;
    }
    // AL = 0: function and cursor keys; AL = E0h with a scan code: the grey
    // keys of an enhanced keyboard (E0h with scan code 0 is the typed
    // character E0h).
    if (character == 0 || (character == 0xE0 && scan_code != 0)) {
        return KEY_EXTENDED;
    }
    return character;
}

} // namespace

void video_start() {
    // Current mode in AL, active page in BH. Colour text modes 2 and 3 and
    // the monochrome text mode 7 are 80 by 25 text screens as they stand;
    // any other mode (40 columns or graphics) is replaced by colour text
    // mode 3.
    RealModeRegisters mode = bios_int_10(0x0F00);
    uint8_t current = static_cast<uint8_t>(mode.ax & 0x7F);
    active_page = static_cast<uint8_t>(mode.bx >> 8);
    if (current == 7) {
        text_segment = 0xB000;
    } else if (current != 2 && current != 3) {
        bios_int_10(0x0003);
        active_page = 0;
    }
    page_start = far_read_word(BIOS_DATA_SEGMENT, BIOS_PAGE_START);
    attribute_at_start = static_cast<uint8_t>(bios_int_10(0x0800, active_page << 8).ax >> 8);
}

// The console keeps every run inside the screen.
void video_put_text(uint8_t column, uint8_t row, const char* chars, uint8_t count,
                    uint8_t attribute) {
    uint16_t offset = cell_offset(column, row);
    uint16_t n = count;
    uint16_t cell = static_cast<uint16_t>(attribute << 8);
    // Each character read into AL, beside the attribute in AH, and the two
    // stored as one cell.
    asm volatile("pushw %%es\n\t"
                 "movw %w4, %%es\n\t"
                 "jcxz 2f\n"
                 "1:\n\t"
                 "lodsb\n\t"
                 "stosw\n\t"
                 "loop 1b\n"
                 "2:\n\t"
                 "popw %%es"
                 : "+S"(chars), "+D"(offset), "+c"(n), "+a"(cell)
                 : "r"(text_segment)
                 : "memory");
}

namespace {

// The window's rows, each blanked in `attribute`; scrolling, every row but
// the bottom one takes the row below it instead. The console keeps its
// window inside the screen.
void blank_rows(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t attribute,
                bool scroll) {
    uint16_t width = static_cast<uint16_t>(right - left + 1);
    uint16_t at = cell_offset(left, top);
    for (uint8_t row = top; row <= bottom; ++row, at = static_cast<uint16_t>(at + COLUMNS * 2)) {
        if (scroll && row < bottom) {
            copy_cells(at, static_cast<uint16_t>(at + COLUMNS * 2), width);
        } else {
            fill_cells(at, width, static_cast<uint16_t>(' ' | attribute << 8));
        }
    }
}

} // namespace

void video_scroll_up(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t attribute) {
    blank_rows(left, top, right, bottom, attribute, true);
}

void video_fill(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t attribute) {
    blank_rows(left, top, right, bottom, attribute, false);
}

void video_set_cursor(uint8_t column, uint8_t row) {
    bios_int_10(0x0200, static_cast<uint16_t>(active_page << 8), 0,
                static_cast<uint16_t>(row << 8 | column));
}

void video_bell() {
    bios_int_10(0x0E07, static_cast<uint16_t>(active_page << 8)); // teletype output of BEL
}

uint8_t video_start_attribute() {
    return attribute_at_start;
}

// Where DOS, the kernel's banner or an earlier driver left the cursor, as
// the video BIOS keeps it for the active page.
uint16_t video_start_cursor() {
    return far_read_word(BIOS_DATA_SEGMENT, static_cast<uint16_t>(BIOS_CURSORS + active_page * 2));
}

void video_flush() {} // every cell is in video memory as soon as it is written

int video_read_key() {
    return read_bios_key();
}

int video_read_line_key() {
    return read_bios_key();
}

bool video_keys_typed() {
    return true; // the BIOS keyboard, also when standard input is redirected
}

bool stream_write(const char* chars, uint16_t count) {
    if (count == 0) {
        return true; // a write of 0 bytes would truncate a file
    }
    RealModeRegisters regs = dos_call(0x4000, 1, count, near_offset(chars));
    return !regs.carry && regs.ax == count;
}
