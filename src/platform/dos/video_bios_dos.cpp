// The video BIOS of memtap.com: interrupt 10h with ES:DI at a buffer of the
// program, and far reads of what it points to.
#include "platform/dos/dos_internal.h"
#include "platform/video_bios.h"

void video_bios_interrupt(VideoBiosRegisters& regs, uint8_t* buffer, uint16_t) {
    // ES = DS already (tiny model). Video BIOSes are known to leave ESI,
    // EBP, the segment registers and the direction flag changed: all kept,
    // and the caller's interrupt flag given back.
    uint32_t ax = regs.ax, bx = regs.bx, cx = regs.cx, dx = regs.dx;
    uint32_t di = near_offset(buffer);
    asm volatile("pushl %%ebp\n\t"
                 "pushl %%esi\n\t"
                 "pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "pushfw\n\t"
                 "int $0x10\n\t"
                 "popfw\n\t"
                 "popw %%es\n\t"
                 "popw %%ds\n\t"
                 "popl %%esi\n\t"
                 "popl %%ebp"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+D"(di)
                 :
                 : "memory", "cc");
    regs.ax = static_cast<uint16_t>(ax);
    regs.bx = static_cast<uint16_t>(bx);
    regs.cx = static_cast<uint16_t>(cx);
    regs.dx = static_cast<uint16_t>(dx);
}

// One string move from the segment (the offset wraps within it, as SI does).
void read_real_memory(FarPointer at, uint8_t* bytes, uint16_t count) {
    uint16_t from = at.offset, to = near_offset(bytes);
    asm volatile("pushw %%ds\n\t"
                 "movw %w3, %%ds\n\t"
                 "rep movsb\n\t"
                 "popw %%ds"
                 : "+S"(from), "+D"(to), "+c"(count)
                 : "r"(at.segment)
                 : "memory");
}
