// The program's switches that screens and subsystems read: the language of
// every text, and whether the frame buffer's size is probed. The command loop
// sets them (driver/program.cpp).
#pragma once

#include "platform/types.h"

extern bool german;
extern bool frame_size_probe;
