// T: the memory type each part of a range really gets, and what decides it.
#pragma once

#include "platform/types.h"

// Whether a parameter is T alone: it then takes the next parameter as its
// range.
bool is_lone_type_command(const CommandText& text);
// T on the normalised command_line: TADDR[,SIZE] (numbers as in the region
// command; without a size the whole part around ADDR). Error 1 for a range
// that is missing, does not convert, has size 0 or goes beyond the physical
// address width. In interactive use the lines stay until a key.
void show_memory_types();
