// W under DOS: the time-stamp counter as the clock (the core calibrates it
// against the PIT), and the blocks reached in flat real mode. Opening a
// block gives ES and FS 4 GB limits (segment_limits.S) with FS = 0, so
// FS:address is the physical address; closing it loads both with 64 KB
// limits and FS as found. In real mode there is no paging: every block is
// its physical address, with no mapping of its own.
//
// Whatever enters protected mode from an interrupt meanwhile (HIMEM's
// block move for a disk cache's write-behind) may come back with 64 KB
// limits; an access past them is #GP, vector 0Dh. While a block is open
// that vector sets the 4 GB limits again and the access runs once more
// (a string instruction goes on where it stopped). IRQ 5 shares the
// vector, so it is masked at the PIC meanwhile (a request waits there and
// is served after).
#include "platform/write_timing.h"

#include "platform/dos/dos_internal.h"
#include "platform/processor.h"
#include "platform/program_text.h"

namespace {

uint16_t fs_found;
uint8_t pic_mask_found;
FarPointer gp_vector_found;
volatile uint8_t a20_probe;

void flat() {
    dos_segment_limits(SEGMENT_LIMIT_4G, 0);
}

void limit_fault(TrapFrame*) {
    flat();
}

uint8_t flat_read_byte(uint32_t address) {
    uint8_t value;
    asm volatile("movb %%fs:(%k1), %b0" : "=q"(value) : "r"(address) : "memory");
    return value;
}

// Whether the A20 gate is closed: a byte of the program's own, read again
// 1 MB higher, follows two values written to it. memtap leaves the gate as
// it finds it.
bool a20_closed() {
    uint32_t above =
        (static_cast<uint32_t>(program_segment()) << 4) + near_offset(&a20_probe) + 0x100000ul;
    a20_probe = 0x5A;
    bool same = flat_read_byte(above) == 0x5A;
    a20_probe = 0xA5;
    return same && flat_read_byte(above) == 0xA5;
}

} // namespace

const char* write_clock_start(WriteClock& clock) {
    clock.rate_khz = 0;
    clock.modelled = false;
    return 0;
}

uint32_t write_clock_read() {
    return cpu_read_tsc();
}

const char* memory_block_open(MemoryBlock& block) {
    asm volatile("movw %%fs, %w0" : "=r"(fs_found));
    pic_mask_found = port_read(0x21);
    port_write(0x21, static_cast<uint8_t>(pic_mask_found | 0x20));
    gp_vector_found = get_interrupt_vector(0x0D);
    set_interrupt_vector(0x0D, trap_entry(0x0D, limit_fault));
    flat();
    // With the gate closed an address with bit 20 set reaches the megabyte
    // below it: such a block is not written.
    if ((block.address & 0x100000ul) != 0 && a20_closed()) {
        memory_block_close(block);
        return GERMAN_ENGLISH("A20 aus", "A20 off");
    }
    return 0;
}

// A few instructions: inline where W calls it (LTO), with no failure to
// test for.
bool memory_block_read(const MemoryBlock& block, uint16_t offset, uint8_t* bytes, uint16_t count) {
    uint32_t from = block.address + offset, to = near_offset(bytes), n = count;
    asm volatile("rep movsb %%fs:(%%esi), %%es:(%%edi)"
                 : "+S"(from), "+D"(to), "+c"(n)
                 :
                 : "memory");
    return true;
}

// ES = FS = 0 for the string instructions, which write through ES alone.
bool memory_block_write(const MemoryBlock& block, uint16_t offset, const uint8_t* bytes,
                        uint16_t count) {
    uint32_t from = near_offset(bytes), to = block.address + offset, n = count;
    asm volatile("pushw %%es\n\t"
                 "pushw %%fs\n\t"
                 "popw %%es\n\t"
                 "rep movsb (%%esi), %%es:(%%edi)\n\t"
                 "popw %%es"
                 : "+S"(from), "+D"(to), "+c"(n)
                 :
                 : "memory");
    return true;
}

namespace {

// One copy of the fill; memory_block_fill, which never fails here, goes
// inline where W calls it.
[[gnu::noinline]] void fill(const MemoryBlock& block, uint32_t pattern, WriteMethod method) {
    uint32_t at = block.address, n = block.size / 4;
    if (method == WRITE_STRING) {
        asm volatile("pushw %%es\n\t"
                     "pushw %%fs\n\t"
                     "popw %%es\n\t"
                     "rep stosl %%eax, %%es:(%%edi)\n\t"
                     "popw %%es"
                     : "+D"(at), "+c"(n)
                     : "a"(pattern)
                     : "memory");
    } else {
        asm volatile("1:\n\t"
                     "movl %k2, %%fs:(%k0)\n\t"
                     "addl $4, %k0\n\t"
                     "decl %k1\n\t"
                     "jnz 1b"
                     : "+r"(at), "+r"(n)
                     : "r"(pattern)
                     : "memory", "cc");
    }
}

} // namespace

bool memory_block_fill(const MemoryBlock& block, uint32_t pattern, WriteMethod method) {
    fill(block, pattern, method);
    return true;
}

void memory_block_close(MemoryBlock&) {
    dos_segment_limits(SEGMENT_LIMIT_64K, fs_found);
    set_interrupt_vector(0x0D, gp_vector_found);
    port_write(0x21, pic_mask_found);
}
