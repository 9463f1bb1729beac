// Break requests on Linux: SIGINT, SIGTERM and SIGHUP (terminal_input.cpp's
// handlers), Ctrl-C read in raw mode and a hangup of the terminal.
#include "platform/break_request.h"

#include <csignal>

#include "platform/linux/linux_services.h"

namespace {
volatile std::sig_atomic_t pending_signal = 0;
} // namespace

void linux_request_break(int signal_number) {
    // The first request decides the status; the signal number is kept so
    // that the process ends as shells expect (128 + the signal).
    if (pending_signal == 0) {
        pending_signal = signal_number;
    }
}

void linux_break_clear() {
    pending_signal = 0;
}

bool break_pending() {
    return pending_signal != 0;
}

uint8_t break_exit_status() {
    return static_cast<uint8_t>(128 + (pending_signal != 0 ? pending_signal : SIGINT));
}
