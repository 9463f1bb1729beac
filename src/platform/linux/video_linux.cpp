// STUB: replaced by the Linux video backend and terminal.
#include "platform/linux/linux_console.h"
#include "platform/video.h"

namespace {
// The console's state is a screen model, the last setup handed in and the text of a redirected
// output. linux_console_configure alone changes the last two, and the drawing calls leave the
// model as it is.
ScreenModel screen;
ConsoleSetup setup;
std::string redirected_text;
} // namespace

const ScreenModel& linux_screen() { return screen; }
std::string cp437_to_utf8(uint8_t c) { return std::string(1, static_cast<char>(c)); }
std::string cp437_to_utf8(const std::string& t) { return t; }
std::string screen_row(const ScreenModel&, int) { return ""; }
std::string screen_text(const ScreenModel&) { return ""; }
// A new setup empties the text, so linux_redirected_text gives nothing gathered under an earlier
// one.
void linux_console_configure(const ConsoleSetup& s) { setup = s; redirected_text.clear(); }
bool linux_console_redirected() { return setup.output == ConsoleOutput::Redirected || setup.output == ConsoleOutput::RedirectedToMemory; }
const std::string& linux_redirected_text() { return redirected_text; }
void linux_console_restore() {}
void video_put_cell(uint8_t, uint8_t, uint8_t, uint8_t) {}
void video_scroll_up(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void video_fill(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void video_set_cursor(uint8_t, uint8_t) {}
void video_bell() {}
uint8_t video_start_attribute() { return 7; }
void video_flush() {}
// Gives Enter at once without waiting, so a caller's wait for a key ends immediately.
int video_read_key() { return KEY_ENTER; }
int video_read_line_key() { return KEY_ENTER; }
bool stream_write(const char*, uint16_t) { return true; }
void linux_set_before_input_hook(void (*)()) {}
void linux_install_signal_handlers() {}
