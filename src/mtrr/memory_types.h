// The MTRR memory types: the codes the registers hold and their names, one
// table for reading a command and for every screen that shows a type.
#pragma once

#include "platform/types.h"

const MemoryType UC = 0; // uncacheable
const MemoryType WC = 1; // write-combining
const MemoryType WT = 4; // write-through
const MemoryType WP = 5; // write-protected
const MemoryType WB = 6; // write-back

// Indexed by code; 2 and 3 are no type and read "??".
const uint8_t MEMORY_TYPE_CODES = 7;
extern const char* const MEMORY_TYPE_NAMES[MEMORY_TYPE_CODES];

// The name of `code`, "??" for a code that names no type.
const char* memory_type_name(uint8_t code);
// The types an MTRR takes (UC, WC, WT, WP, WB); the processor refuses the
// others.
bool is_memory_type(MemoryType type);
