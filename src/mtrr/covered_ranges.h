// A variable range that another one overrides: a UC range over it, or a WT
// range over a WB one. Where memtap writes the registers itself (DOS), it
// says so on the screen: a parameter run leaves one line standing, and the
// status screen marks the covered range after its line.
#pragma once

#include "mtrr/memory_range_checks.h"
#include "mtrr/memory_type_rules.h"

// The notice of a parameter run: "range 1 is WC but stays UC: range 0
// covers it" (or "partly UC ... covers part of it").
void show_covered_range_notice(const CoveredRangeNotice& notice);
// After variable range n's line of the status screen: "  stays UC: range 0"
// where another valid range holds every address of n and changes its type,
// with the type that all ranges holding it give it. Nothing where nothing
// covers it, or where the mark would not fit in the row.
void mark_covered_range(const VariableRanges& ranges, uint8_t n);
