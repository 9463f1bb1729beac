// The simulated machine's state as text: a JSON document, version 1.
//
// The text holds what the machine is (profile, cpu) and what its registers
// hold: msw, cr0, cr3, flags, the MSRs, the port registers, the interrupt
// vectors that differ from the reset values and the PCI configuration
// spaces. What cannot change (the writable masks of the configuration bytes,
// which MSRs exist) is not stored: reading resets a machine of the stored
// profile and cpu and lays the text's values over it.
//
// Where the text lives and how it is written is the business of the Linux
// end (platform/linux/state_store.h).
#pragma once

#include <string>

#include "platform/sim/machine.h"

// The text for `machine` (deterministic: the same state gives the same
// bytes).
std::string state_file_text(const SimMachine& machine);

// Reads a state from `text`. On success `machine` holds it (its log and test
// hooks are left as they were); otherwise `machine` is unchanged and
// `problem` says what is wrong, in one line without the file's name, with
// the text's control characters shown escaped.
bool state_from_text(const std::string& text, SimMachine& machine, std::string& problem);
