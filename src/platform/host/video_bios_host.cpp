// The host end's video BIOS (platform/video_bios.h). A running kernel gives
// user space no BIOS interrupt: every call finds no VBE services (AX comes
// back unchanged), and real-mode memory reads as zeros. The frame buffer's
// register is then the first prefetchable one, as for a card without VBE.
#include "platform/video_bios.h"

#include <cstdio>
#include <cstring>

#include "platform/host/host_machine.h"
#include "platform/linux/hardware_ends.h"

namespace host_end {

void video_bios_interrupt(VideoBiosRegisters& regs, uint8_t*, uint16_t) {
    if (host_tracing()) {
        char line[64];
        std::snprintf(line, sizeof line, "int 10 ax=%04X -> ax=%04X (no BIOS on the host)", regs.ax,
                      regs.ax);
        host_trace(line);
    }
}

void read_real_memory(FarPointer, uint8_t* bytes, uint16_t count) {
    std::memset(bytes, 0, count);
}

} // namespace host_end

extern const VideoBiosEnd HOST_VIDEO_BIOS;
const VideoBiosEnd HOST_VIDEO_BIOS = {
    .interrupt = host_end::video_bios_interrupt,
    .read_real_memory = host_end::read_real_memory,
};
