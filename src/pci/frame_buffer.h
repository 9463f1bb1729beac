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
