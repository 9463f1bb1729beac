// Fatal errors: reported once, by number, under the banner.
#pragma once

#include "platform/types.h"

enum ErrorCode : uint8_t {
    NO_ERROR = 0,
    INPUT_ERROR = 1,
    MSR_READ_FAULT = 2,
    MSR_WRITE_FAULT = 3,
    BAD_MEMORY_TYPE = 4,
    VIRTUAL_MODE = 5,
    WRONG_PROCESSOR = 6,
    NO_FRAME_SIZE = 7,
    NO_FRAME_BUFFER = 8,
    // Refused before any register is written (mtrr/memory_range_checks.h).
    UNDEFINED_OVERLAP = 9,
    FIRMWARE_RANGE = 10,
    UNALIGNED_RANGE_ERRATUM = 11,
    HANG_AREA_ERRATUM = 12,
    WRITE_COMBINING_ERRATUM = 13,
    // Where the platform changes memory types (platform/memory_type_changes.h).
    NO_SYSTEM_INTERFACE = 14,
    RANGE_CHOSEN_BY_SYSTEM = 15,
    SIZE_NOT_POWER_OF_TWO = 16,
    BASE_NOT_ALIGNED = 17,
    OVERLAP_REFUSED = 18,
    RANGE_NOT_IN_USE = 19,
    REFUSED_BY_SYSTEM = 20,
    // Refused before anything is written, on every platform.
    FRAME_SIZE_TOO_LARGE = 21,
    // n/0,0 dropped one of the platform's references; others hold the range.
    RANGE_STILL_HELD = 22,
    // W: a write faulted; the block it wrote holds its bytes again.
    MEASURE_FAULT = 23,
    NO_MEMORY_CONTROLLER = 24,
};

[[noreturn]] void report_error(ErrorCode code);
// The same for a message that names a variable range: its number for the #
// of the text, its type's name for the @. FIRMWARE_RANGE names the free
// range to give instead, or none (NO_RANGE).
const uint8_t NO_RANGE = 0xFF;
[[noreturn]] void report_range_error(ErrorCode code, uint8_t range, const char* type_name);
// FRAME_SIZE_TOO_LARGE: the size given and the frame buffer's, for its two $.
[[noreturn]] void report_size_error(ErrorCode code, uint32_t given, uint32_t known);
// RANGE_STILL_HELD for variable range `range`, which the platform still
// counts `count` references to (the %).
[[noreturn]] void report_range_still_held(uint8_t range, uint16_t count);
// The message of `code` followed by `detail` (the platform's own words).
[[noreturn]] void report_error_with_detail(ErrorCode code, const char* detail);

// Set by a platform that also tells the user elsewhere (the Linux command, on
// standard error when standard output is no terminal); called with the
// message as the screen shows it, before the run ends. The DOS program
// leaves it empty. The missing host bridge's stop (pci/pci_access.h) does
// not call it: its one fixed line is known by its status.
extern void (*error_notice)(const CommandText& message);

// The table of messages, for the manuals' tests: the text of `code` in one
// language (# stands for a range's number, @ for its memory type; packed,
// platform/program_text.h), 0 past the last code. FIRMWARE_RANGE's text
// when no range is free, apart.
const char* error_text(uint8_t code, bool german_text);
// The refusals where the platform changes memory types, indexed by code -
// NO_SYSTEM_INTERFACE (platform/platform_errors.cpp), each a text in both
// languages.
extern const char* const PLATFORM_MESSAGES[9];

// The messages of the refusals where the platform changes memory types
// (NO_SYSTEM_INTERFACE..REFUSED_BY_SYSTEM, RANGE_STILL_HELD), for a program
// that runs there (mtrr/changes_by_platform.h); without it they are empty.
void provide_platform_messages();
const char* no_free_range_text(bool german_text);
