// STUB (being written)
#include "driver/command_syntax.h"
void normalize_text(CommandText&) {}
char upper_case_letter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
MemoryType lookup_memory_type(const char*, uint16_t) { return 1; }
uint32_t parse_number(const char*, uint16_t) { return 0; }
void run_region_command(MemoryType) {}
