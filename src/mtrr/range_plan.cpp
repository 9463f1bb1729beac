#include "mtrr/range_plan.h"

#include "mtrr/memory_types.h"
#include "mtrr/register_map.h"

ErrorCode (*platform_range_plan)(const RangeRequest& request, RangePlan& plan) = 0;

// Where the platform changes memory types it takes only what the MTRRs hold
// as one range (2^k bytes at a multiple of 2^k, from 1 MB up) and chooses
// the register itself.
ErrorCode plan_platform_range(const RangeRequest& request, RangePlan& plan) {
    plan.range = request.index;
    plan.base = request.base;
    plan.size = request.size;
    if (request.index_given && request.size == 0) {
        plan.kind = PLAN_PLATFORM_REMOVE;
        plan.mask = 0;
        return NO_ERROR;
    }
    if (request.index_given) {
        return RANGE_CHOSEN_BY_SYSTEM;
    }
    if (request.base < FIRST_MEGABYTE_END) {
        return NO_SYSTEM_INTERFACE;
    }
    if (!is_memory_type(request.type)) {
        return BAD_MEMORY_TYPE;
    }
    if (request.size < PAGE_SIZE || (request.size & (request.size - 1)) != 0) {
        return SIZE_NOT_POWER_OF_TWO;
    }
    if ((request.base & (request.size - 1)) != 0) {
        return BASE_NOT_ALIGNED;
    }
    plan.kind = PLAN_PLATFORM_ADD;
    plan.mask = variable_range_mask(request.size, 64);
    return NO_ERROR;
}

ErrorCode plan_range(const RangeRequest& request, RangePlan& plan) {
    if (request.by_platform) {
        return platform_range_plan(request, plan);
    }
    plan.range = request.index;
    plan.base = request.base;
    plan.size = request.size;
    plan.mask = 0;
    if (!request.index_given && request.size != 0 && request.base < FIRST_MEGABYTE_END) {
        plan.kind = PLAN_FIXED_RANGES;
        return NO_ERROR;
    }
    // An n that names no variable range, and a range the processor would
    // place elsewhere than asked, are refused.
    if (request.index < 0 || request.index >= VARIABLE_RANGE_SLOTS ||
        (static_cast<uint32_t>(request.base) & PAGE_BITS) != 0) {
        return INPUT_ERROR;
    }
    if (request.size == 0) {
        plan.kind = PLAN_SWITCH_OFF;
        return NO_ERROR;
    }
    if (request.size < PAGE_SIZE) {
        return INPUT_ERROR;
    }
    plan.mask = variable_range_mask(request.size, WRITTEN_ADDRESS_BITS);
    if ((request.base & ~plan.mask) != 0) {
        return INPUT_ERROR;
    }
    plan.kind = PLAN_VARIABLE_RANGE;
    plan.size = plan.mask & (0 - plan.mask); // its lowest set bit
    return NO_ERROR;
}
