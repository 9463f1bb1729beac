// The program's entry, its command loop, the status screen and the exit
// handler.
#pragma once

#include "platform/program_flags.h"
#include "platform/types.h"

extern CommandText command_line;
// Set by a platform that names the failing command when it reports an error
// (the Linux command): each command as it was given or typed, before it
// runs. The DOS program leaves it empty.
extern void (*command_notice)(const CommandText& command);

// The program entry: start-up, then the command loop. Never returns; every
// way out goes through terminate().
[[noreturn]] void program_main();
// Start-up alone: console, output routing, exit handler, language, and every
// global of the program at its initial value.
void program_start_up();
[[noreturn]] void command_loop();

int16_t get_country_code();
// The checks at the start of every pass: virtual-8086 mode (error 5), then
// the processor is identified into processor_info and one the program does
// not serve ends with error 6.
void check_processor();
void show_status_screen();
void exit_handler();
