// Where the program's text goes: the console screen, or the redirected
// standard output. Decided once at start-up.
#pragma once

#include "platform/types.h"

extern bool output_redirected;

// Runs once, after console_init and before the program's start-up.
void setup_output_routing();
