// A break request: Ctrl-Break or Ctrl-C (on Linux also SIGINT, SIGTERM and
// SIGHUP). Each end notices it in its own way; the console acts on it
// through break_requested (termination.h).
#pragma once

#include "platform/types.h"

// True once a break request has come.
bool break_pending();
// The exit status of a run ended by a break request.
uint8_t break_exit_status();
