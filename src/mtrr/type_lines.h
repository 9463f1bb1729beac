// The answer to "which memory type does this range really get, and why": one
// line per part of the range in which the same rule gives the same type,
// "BBBBBBBB..EEEEEEEE: TT  decided-by", in the current language, written
// where the cursor stands. The T command writes them on the screen; the
// Linux command's --type-of prints the same lines.
#pragma once

#include "mtrr/memory_type_rules.h"
#include "platform/types.h"

// The lines for the range of `size` bytes from `address` (size 0: the part
// that contains it). False, and nothing written, when the range goes beyond
// the physical address width.
bool write_type_lines(const MtrrRegisters& registers, uint64_t address, uint64_t size);
