// STUB
#include "pci/frame_buffer.h"
FrameBufferInfo frame_buffer;
void locate_frame_buffer(bool) {}
