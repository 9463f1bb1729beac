// Fatal errors: reported once, by number, under the banner.
#pragma once

#include "platform/types.h"

enum ErrorCode : uint8_t {
    INPUT_ERROR = 1,
    MSR_READ_FAULT = 2,
    MSR_WRITE_FAULT = 3,
    BAD_MEMORY_TYPE = 4,
    VIRTUAL_MODE = 5,
    WRONG_PROCESSOR = 6,
    NO_FRAME_SIZE = 7,
    NO_FRAME_BUFFER = 8,
};

[[noreturn]] void report_error(ErrorCode code);
