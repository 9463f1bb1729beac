// How a run ends, the same on every platform: the exit handler runs once,
// on every way out, and a break request that comes while the run ends is
// not acted on. Each end gives only the act of ending (end_process,
// dos_services.h) and notices breaks (break_request.h).
#pragma once

#include "platform/types.h"

typedef void (*ExitHandler)();
// Installs the handler that `terminate` runs, once, on every way out.
void install_exit_handler(ExitHandler handler);
// Runs the exit handler once and ends the process with `status`.
[[noreturn]] void terminate(uint8_t status);

// True once a break request is pending and the run is not ending.
bool break_requested();

// No handler installed and no end begun: for an end that runs the program
// more than once in one process (the Linux runner, its tests).
void termination_reset();
