// Numbers as the trace, the access log, the state file and the messages of
// the Linux ends write them: upper-case hexadecimal digits, a fixed count.
#pragma once

#include <cstdint>
#include <string>

#include "platform/interrupts.h"

// The low `digits` hexadecimal digits of `value`, with leading zeros.
std::string hex_text(uint64_t value, int digits);
// SSSS:OOOO.
std::string far_text(FarPointer p);
