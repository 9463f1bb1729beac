// Runs the program once, in-process, on one hardware end: the simulated
// machine (a SimMachine the run changes, as memtap's state file holds it) or
// the PC the command runs on (--host, no machine of ours). The Linux main
// and the tests both go through here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/hardware_ends.h"
#include "platform/linux/linux_console.h"
#include "platform/sim/machine.h"

struct RunRequest {
    // The end the core's primitives go to, and the simulated machine they act
    // on when that end is the simulator's (or a test's variant of it); the
    // host end has none.
    const HardwareEnd* end = &SIMULATED_MACHINE;
    SimMachine* machine = nullptr;
    std::vector<std::string> params; // the commands given as parameters
    int16_t country = 1;             // the DOS country code
    ConsoleSetup console;
};

struct RunResult {
    int status = 0;       // the exit status that terminate() was given
    bool crashed = false; // the simulated machine crashed
    std::string crash_message;
    // One line each (without "memtap: ") for the new variable ranges that
    // another range overrides: the command says so on standard error.
    std::vector<std::string> notices;
    // The error message that ended the run (UTF-8), empty after none, and
    // the command that failed as it was given, empty before the first.
    std::string error;
    std::string failed_command;
};

// Runs program_main() on the request's end until it terminates.
RunResult run_program(const RunRequest& request);

// Runs `body` as a part of the program (a test calling a core operation
// directly): a terminate() inside ends it and gives its status.
RunResult run_in_program(const RunRequest& request, const std::function<void()>& body);
// The same request with the screen's text collected in memory and no keys
// to read: for the answers that draw no screen (--type-of, --json).
RunRequest collected_in_memory(const RunRequest& request);

// Used by terminate(): ends the current run with `status`.
[[noreturn]] void linux_end_run(int status);
