// The region command and FRAME where the platform changes memory types
// (platform/memory_type_changes.h): checked here as the platform would
// check them, then handed to it.
#pragma once

#include "platform/types.h"

// With the arguments set_memory_range gets. n/0,0 switches range n off;
// base,size[:aa] at or above 1 MB adds a range in a register the platform
// chooses, or names the range that already holds it. Everything else, and
// every range the platform would refuse, is refused with its own error
// before the platform is asked. n/0,0 that leaves the range on (others hold
// it too) is RANGE_STILL_HELD.
void change_range_by_platform(int16_t index, uint64_t base, uint64_t size, MemoryType type,
                              bool index_given);
