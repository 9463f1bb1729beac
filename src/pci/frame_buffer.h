// The display adapter's linear frame buffer, from the base address register
// that decodes it.
#pragma once

#include "platform/memory_type_changes.h"
#include "platform/program_flags.h"
#include "platform/types.h"

struct FrameBufferInfo {
    uint32_t base;
    uint32_t size;
};
extern FrameBufferInfo frame_buffer;

void locate_frame_buffer(bool show);
// The frame buffer's size as far as it is known, 0 when not: where the
// platform changes memory types the size is the system's, found without
// moving the register (the platform answers the probe from the system's own
// record of the register and writes nothing to it), so it is known every
// time; elsewhere only a probe of this run (P, FRAME) has found it. Inline:
// the DOS program has one caller.
inline uint32_t known_frame_size() {
    if (memory_types_changed_by_platform() && !frame_size_probe) {
        frame_size_probe = true;
        locate_frame_buffer(false);
        frame_size_probe = false;
    }
    return frame_buffer.size;
}
// FRAME,size: refused (FRAME_SIZE_TOO_LARGE) when the size is larger than
// the frame buffer's known size, before anything is written.
void check_frame_size(uint32_t size);
