// T: the memory type each part of a range really gets, and what decides it.
#pragma once

#include "mtrr/range_plan.h"
#include "platform/types.h"

// Whether a parameter is T alone: it then takes the next parameter as its
// range.
bool is_lone_type_command(const CommandText& text);
// T for the range from the request's base of its size in bytes (0: the
// whole part around the address), as the command syntax parsed it: error 1 for a range beyond
// the physical address width. In interactive use the lines stay until a key.
void show_memory_types(const RangeRequest& range);
