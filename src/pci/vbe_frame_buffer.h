// Where the video BIOS says the linear frame buffer lies (VBE 2.0 and later).
#pragma once

#include "platform/types.h"

// PhysBasePtr of the first mode in the VBE mode list that has a linear
// frame buffer; 0 when the BIOS offers no VBE 2.0, lists no such mode or
// gives no address.
uint32_t vbe_frame_buffer_address();
