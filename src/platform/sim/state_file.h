// The simulated machine's state between runs: a JSON file, version 1.
//
// The file holds what the machine is (profile, cpu) and what its registers
// hold: msw, cr0, cr3, flags, the MSRs, the port registers, the interrupt
// vectors that differ from the reset values and the PCI configuration
// spaces. What cannot change (the writable masks of the configuration bytes,
// which MSRs exist) is not stored: loading resets a machine of the stored
// profile and cpu and lays the file's values over it.
//
// Every problem is reported as a status and one message that names the file:
// 65 for a file that cannot be read or is not a valid state, 74 for an
// input/output error. A failing load or save leaves the file as it was.
#pragma once

#include <string>

#include "platform/sim/machine.h"

const int STATE_OK = 0;
const int STATE_INVALID = 65;
const int STATE_IO_ERROR = 74;

// The file's text for `machine` (deterministic: the same state gives the
// same bytes).
std::string state_file_text(const SimMachine& machine);

// Reads a state from `text`. On success `machine` holds it (its log and test
// hooks are left as they were); otherwise `machine` is unchanged and
// `problem` says what is wrong, without the file's name.
bool state_from_text(const std::string& text, SimMachine& machine, std::string& problem);

enum class StateLoad {
    Loaded,
    Missing,    // no file there: the caller creates the state
    Damaged,    // the file is there and readable, but is not a valid state
    Unreadable, // a directory, not a regular file, no permission (65)
    IoError,    // reading failed (74)
};

// Loads the state file at `path` into `machine` (only when Loaded).
// `message` names the file and the problem for every outcome but Loaded and
// Missing.
StateLoad state_file_load(const std::string& path, SimMachine& machine, std::string& message);

// Writes `machine` to `path` atomically: a temporary file in the same
// folder, fsync, rename, fsync of the folder. Gives STATE_OK or
// STATE_IO_ERROR with `message`.
int state_file_save(const std::string& path, const SimMachine& machine, std::string& message);

// Creates the folders above `path` that are missing.
int state_file_make_folders(const std::string& path, std::string& message);

// The exclusive lock of the state file: flock on PATH.lock, held until
// state_file_unlock (or the end of the process). When another process holds
// it, says so once on standard error and waits.
struct StateLock {
    int fd = -1;
};
int state_file_lock(const std::string& path, StateLock& lock, std::string& message);
void state_file_unlock(StateLock& lock);
