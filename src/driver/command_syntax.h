// Command syntax: memory type suffixes, normalised text, numbers and the
// region command.
#pragma once

#include "platform/types.h"

// Every blank removed, letters a..z upper-cased.
void normalize_text(CommandText& text);
// Ends the program with BAD_MEMORY_TYPE when the name is not in the table.
MemoryType lookup_memory_type(const char* chars, uint16_t count);
// Ends the program with INPUT_ERROR when the text is not a number.
uint32_t parse_number(const char* chars, uint16_t count);
// A base or a size: 32 bits, or 64 where the platform changes memory types
// (its ranges are held against the physical address width there).
uint64_t parse_address(const char* chars, uint16_t count);
// The region command on the normalised command_line.
void run_region_command(MemoryType type);
