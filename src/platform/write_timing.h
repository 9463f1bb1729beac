// The clock that W times its writes with, and the blocks of memory it
// writes: the VGA text memory and the display adapter's frame buffer. W
// saves every block it writes and puts it back; the platform only reaches
// the memory and counts the time.
#pragma once

#include "platform/types.h"

struct WriteClock {
    // The counter's rate in kHz; 0 where it counts processor cycles at a
    // rate the program calibrates against the PIT (the time-stamp counter).
    uint32_t rate_khz;
    // The time and the writes come from a model of the bus, not from
    // hardware.
    bool modelled;
};
// Gives 0, or the platform's reason why it has no clock for W (code page
// 437 text).
const char* write_clock_start(WriteClock& clock);
// The counter's low 32 bits (RDTSC, or the platform's clock at
// `rate_khz`): W's intervals are far shorter than the time it takes to wrap.
uint32_t write_clock_read();

struct MemoryBlock {
    uint32_t address; // physical: the frame buffer's register lies below 4 GB
    uint16_t size;    // bytes, a multiple of 32
    // Set by the platform: the memory type of its own mapping of the block
    // where that mapping has one ("UC-"), else 0.
    const char* mapping;
};
// Makes the block reachable. Gives 0, or the platform's reason why it
// cannot reach it (a text of the program, platform/program_text.h); then
// nothing else is called for it.
const char* memory_block_open(MemoryBlock& block);
// Copies `count` bytes at `offset` of the block out or in. Each access that
// faults (the platform catches the fault) gives false.
bool memory_block_read(const MemoryBlock& block, uint16_t offset, uint8_t* bytes, uint16_t count);
bool memory_block_write(const MemoryBlock& block, uint16_t offset, const uint8_t* bytes,
                        uint16_t count);
enum WriteMethod : uint8_t {
    WRITE_STRING, // REP STOSD
    WRITE_MOVES,  // a loop of 32-bit MOVs
};
// Fills the whole block with `pattern`, dword by dword, the way `method`
// names: the writes W times. False when it faulted.
bool memory_block_fill(const MemoryBlock& block, uint32_t pattern, WriteMethod method);
void memory_block_close(MemoryBlock& block);
