// Memory type programming: every MTRR write goes through write_mtrr.
#pragma once

#include "platform/types.h"

// A write the processor refuses is MSR_WRITE_FAULT, reported once the
// machine is back as the sequence found it: MTRRdefType as read (once MTRRs
// were switched off), TLB flush, CR0 as found, vector 0Dh and the interrupt
// flag restored.
void write_mtrr(uint32_t msr, uint32_t low, uint32_t high);
// Gives `type` to every fixed-range sub-range that overlaps base..base+size-1
// (base below 100000h), up to FFFFFh; one read and one write_mtrr per
// register touched.
void set_fixed_ranges(uint32_t base, uint32_t size, MemoryType type);
void set_vga_area(MemoryType type);
struct RangePlan;    // mtrr/range_plan.h
struct RangeRequest; // mtrr/range_plan.h
// The registers of a plan for the program's own write sequence (not
// PLAN_PLATFORM_...): the fixed ranges' sub-ranges, or the variable range's
// base, then its mask.
void write_range(const RangeRequest& request, const RangePlan& plan);
// The region command without its checks: plan_range, then write_range.
void set_memory_range(int16_t index, uint32_t base, uint32_t size, MemoryType type,
                      bool index_given);
// Every variable range written with a size, after its registers are: set by
// a platform that tells the user when the mask rounded the size down to a
// power of two (the Linux command, on standard error); the DOS program
// leaves it empty.
extern void (*variable_range_written)(uint8_t range, uint32_t base, uint32_t size);
void set_fast_strings(bool enable);
