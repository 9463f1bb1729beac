// The Linux stand-ins for the DOS services: parameters, country, break
// (dos_services_linux.cpp, command_tail.cpp, break_request_linux.cpp).
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

// Before a run: its parameters and country, no break pending, no exit
// handler.
void linux_services_configure(const std::vector<std::string>& params, int16_t country);
// The DOS country code for a locale (LC_ALL, else LC_MESSAGES, else LANG).
int16_t country_from_locale();
int16_t country_from_locale_name(const std::string& locale);
// Marks a break request: SIGINT (also Ctrl-C read in raw mode), SIGTERM or
// SIGHUP. The run then ends with status 128 + that signal's number.
void linux_request_break(int signal_number = 2 /* SIGINT */);
// No break request pending: before a run.
void linux_break_clear();
