// The DOS services proper: the country, the process file table entry of
// standard output, and the end of the process. These are what differ
// between memtap.com, memtap.sys and the Linux command.
#pragma once

#include "platform/types.h"

// The country code that DOS reports (interrupt 21h, AX = 3800h, BX).
int16_t dos_country_code();

// The process file table's entry for handle 1 (offset 19h of the PSP).
uint8_t stdout_handle_entry();

// The act of ending, once the exit handler has run (terminate, in
// termination.h, is the only caller): closes standard input and output,
// gives back the vectors the platform took over and ends the process with
// `status`.
[[noreturn]] void end_process(uint8_t status);
