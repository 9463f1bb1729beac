// W under DOS: the calibrated time-stamp counter and the flat real mode
// that reaches the frame buffer are not in this version; W says so in one
// line and touches nothing.
#include "platform/write_timing.h"

const char* write_clock_start(WriteClock&) {
    return "not available on DOS yet";
}

uint32_t write_clock_read() {
    return 0;
}

const char* memory_block_open(MemoryBlock&) {
    return "-";
}

bool memory_block_read(const MemoryBlock&, uint16_t, uint8_t*, uint16_t) {
    return false;
}

bool memory_block_write(const MemoryBlock&, uint16_t, const uint8_t*, uint16_t) {
    return false;
}

bool memory_block_fill(const MemoryBlock&, uint32_t, WriteMethod) {
    return false;
}

void memory_block_close(MemoryBlock&) {}
