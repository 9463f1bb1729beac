// The plan of a region command, n/base,size[:aa]: what one request means
// for the registers, worked out before anything is read or written. The
// checks before a change (mtrr/memory_range_checks.h), the program's write
// sequence (mtrr/programming.h) and the platform's path
// (mtrr/changes_by_platform.h) all take the same plan, so they cannot
// disagree about what a command writes: validate, then choose, then write.
#pragma once

#include "platform/errors.h"
#include "platform/types.h"

struct RangeRequest {
    int16_t index;    // n of n/, 1 without it
    bool index_given; // n/ was given
    uint64_t base;
    uint64_t size;
    MemoryType type;
    bool by_platform; // the platform changes memory types
};

enum RangePlanKind : uint8_t {
    PLAN_FIXED_RANGES,    // below 1 MB without n/: the fixed ranges' sub-ranges
    PLAN_SWITCH_OFF,      // size 0: variable range `range` off, its base written
    PLAN_VARIABLE_RANGE,  // variable range `range` gets base and mask
    PLAN_PLATFORM_REMOVE, // n/0,0: one of the platform's references to `range`
    PLAN_PLATFORM_ADD,    // base and mask to the platform, which takes a register
};

struct RangePlan {
    RangePlanKind kind;
    // The variable range. For PLAN_PLATFORM_REMOVE as given: the platform's
    // path holds it against the ranges the processor has.
    int16_t range;
    uint64_t base;
    // Ones from the top of the width down to the range's size: the 36 bits
    // the program writes, or 64 for the platform (its path cuts them to the
    // processor's width).
    uint64_t mask;
    // PLAN_FIXED_RANGES: the size asked for; a variable range: its own
    // (2^k, the size asked for rounded down).
    uint64_t size;
};

// The plan of `request`, or the error that refuses it before anything is
// read: INPUT_ERROR for an n that names no variable range, a base off a page
// or off the range's size, a size under a page; where the platform changes
// memory types also RANGE_CHOSEN_BY_SYSTEM, NO_SYSTEM_INTERFACE,
// BAD_MEMORY_TYPE, SIZE_NOT_POWER_OF_TWO and BASE_NOT_ALIGNED. NO_ERROR when
// the plan is made. What depends on the machine (its ranges, its width, the
// errata) is left to the plan's consumers.
ErrorCode plan_range(const RangeRequest& request, RangePlan& plan);
