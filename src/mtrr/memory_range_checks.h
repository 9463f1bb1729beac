// What a memory type command must not do, checked before its first register
// write: overlaps of variable ranges whose type the processor leaves
// undefined, replacing the firmware's RAM range, the Pentium Pro's MTRR
// errata and write-combining on host bridges that corrupt data with it.
#pragma once

#include "mtrr/memory_type_rules.h"
#include "platform/types.h"

struct RangePlan;    // mtrr/range_plan.h
struct RangeRequest; // mtrr/range_plan.h

// The region command and FRAME, by the plan the program's write sequence
// runs. Reports UNDEFINED_OVERLAP, FIRMWARE_RANGE, UNALIGNED_RANGE_ERRATUM,
// HANG_AREA_ERRATUM or WRITE_COMBINING_ERRATUM, or returns. What the
// processor refuses (a type it does not know, a range it does not have) is
// left to it. A command that passes may leave a covered-range notice
// pending (below).
void check_memory_range(const RangeRequest& request, const RangePlan& plan);
// Write-combining anywhere (V, the fixed ranges, a variable range) on an
// Intel 450NX or a ServerWorks LE before revision 6.
void check_write_combining(MemoryType type);
// On a Pentium Pro up to stepping 7, a variable range of `size` bytes (a
// power of two) at `base`: UNALIGNED_RANGE_ERRATUM, HANG_AREA_ERRATUM.
void check_pentium_pro_errata(uint64_t base, uint64_t size, MemoryType type);

// A new variable range that another one overrides in part or in whole: a
// UC range over it, or a WT range over a WB one.
// Where the platform changes memory types, also a range it already holds
// (`held`): nothing was written, `range` gives the type.
struct CoveredRangeNotice {
    uint8_t range; // the range the command wrote
    MemoryType type;
    uint64_t base;
    uint64_t size;
    uint8_t covering; // the range that overrides it
    MemoryType covering_type;
    MemoryType result_type; // what the addresses they share get
    bool whole;             // every address of the new range
    bool held;
};
// Set by a platform that tells the user its own way (the Linux command, on
// standard error). Left empty (DOS), a parameter run leaves the notice of
// mtrr/covered_ranges.h standing on the screen; in interactive use the
// next status screen marks the range.
extern void (*covered_range_notice)(const CoveredRangeNotice& notice);
// After set_memory_range returned: hands the pending notice, if any, to
// covered_range_notice, or shows it.
void report_covered_range();
// Where the platform changes memory types: `added`, the new range in
// variable range `index`, against the other valid ranges as above
// (UNDEFINED_OVERLAP, or a notice pending); or a notice that variable range
// `range` already holds the new one.
void check_variable_overlaps(const VariableRanges& ranges, uint8_t index,
                             const VariableRange& added, uint64_t size);
void note_range_held(uint8_t range, MemoryType type, uint64_t base, uint64_t size);
