// The display adapter's linear frame buffer, from the base address register
// that decodes it.
#pragma once

#include "platform/types.h"

struct FrameBufferInfo {
    uint32_t base;
    uint32_t size;
};
extern FrameBufferInfo frame_buffer;

void locate_frame_buffer(bool show);
// FRAME,size: refused (FRAME_SIZE_TOO_LARGE) when the size is larger than
// the frame buffer's as last found, before anything is written. Where the
// platform changes memory types the size is the system's, found without
// moving the register, so it is known every time; elsewhere only a probe of
// this run (P, FRAME) has found it.
void check_frame_size(uint32_t size);
