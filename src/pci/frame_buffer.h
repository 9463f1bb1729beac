// The display adapter's linear frame buffer: base address register 0.
#pragma once

#include "platform/types.h"

struct FrameBufferInfo {
    uint32_t base;
    uint32_t size;
};
extern FrameBufferInfo frame_buffer;

void locate_frame_buffer(bool show);
