// The region command and FRAME where the platform changes memory types
// (platform/memory_type_changes.h): checked here as the platform would
// check them, then handed to it.
#pragma once

#include "platform/types.h"

struct RangePlan;    // mtrr/range_plan.h
struct RangeRequest; // mtrr/range_plan.h

// A plan of kind PLAN_PLATFORM_REMOVE or PLAN_PLATFORM_ADD. n/0,0 switches
// range n off; base,size[:aa] adds a range in a register the platform
// chooses, or names the range that already holds it. Every range the
// platform would refuse is refused with its own error before the platform
// is asked. n/0,0 that leaves the range on (others hold it too) is
// RANGE_STILL_HELD.
void change_range_by_platform(const RangeRequest& request, const RangePlan& plan);

// The region command's way where the platform changes memory types:
// change_range_by_platform once provide_changes_by_platform has run, 0
// before. The Linux command provides it, with the messages of its refusals,
// before every run; the DOS program never does, so neither is in its image.
extern void (*platform_range_path)(const RangeRequest& request, const RangePlan& plan);
void provide_changes_by_platform();
