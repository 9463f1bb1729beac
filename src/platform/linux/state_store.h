// Where the simulated machine's state lasts between runs: the state file,
// its lock and its folders. The text inside is platform/sim/state_format.h.
//
// Every problem is reported as a status and one message that names the file:
// 65 for a file that cannot be read or is not a valid state, 74 for an
// input/output error. A failing load or save leaves the file as it was.
#pragma once

#include <string>
#include <sys/types.h>

#include "platform/sim/machine.h"

const int STATE_OK = 0;
const int STATE_INVALID = 65;
const int STATE_IO_ERROR = 74;

// Checks `path` before anything is created beside it and gives the file to
// use: a symbolic link is followed to the file it names (the save replaces
// that file, the lock is that file's); a link whose file does not exist, a
// directory, anything but a regular file, or a file that cannot be read is
// refused with STATE_INVALID. A missing file is fine: the run creates it.
int state_file_resolve(const std::string& path, std::string& resolved, std::string& message);

// Checks that the folder of a state file the user named exists: memtap
// creates only its own default folders (state_file_make_folders), never the
// folders of a path given to it, as no tool creates the folders of a file it
// is told to write. Gives STATE_OK or STATE_IO_ERROR with `message`.
int state_file_check_folder(const std::string& path, std::string& message);

enum class StateLoad {
    Loaded,
    Missing,    // no file there: the caller creates the state
    Damaged,    // the file is there and readable, but is not a valid state
    Foreign,    // not even the start of one: --reset must leave it alone too
    Unreadable, // a directory, not a regular file, no permission (65)
    IoError,    // reading failed (74)
};

// The message for a Foreign file that --reset was asked to replace.
std::string state_file_foreign_message(const std::string& path);

// For --reset, before anything is created beside the file at `path`
// (resolved): STATE_INVALID with that message when a file is there that
// --reset must leave alone (Foreign, as state_file_load judges it). The load,
// under the lock, judges again what it then replaces.
int state_file_check_replaceable(const std::string& path, std::string& message);

// Loads the state file at `path` into `machine` (only when Loaded). A file
// that is not a valid state is Damaged when --reset may replace it: empty,
// or at most 1 MB with "{" as its first byte after blanks (and a UTF-8 byte
// order mark); anything else is Foreign (a file of another program that a
// mistyped --state names). The bytes judged are those read from the file
// that the save replaces: `path` is opened without following a symbolic
// link (state_file_resolve has followed them), under the caller's lock.
// `message` names the file and the problem for every outcome but Loaded and
// Missing.
StateLoad state_file_load(const std::string& path, SimMachine& machine, std::string& message);

// Writes `machine` to `path` atomically: a temporary file in the same
// folder, fsync, rename, fsync of the folder. Gives STATE_OK or
// STATE_IO_ERROR with `message`.
int state_file_save(const std::string& path, const SimMachine& machine, std::string& message);

// The system calls by which the save reaches the disk, and whose order makes
// it last: without the fsync before the rename a power cut can leave the new
// name on an empty file. A test records them here; the program never
// changes them.
struct StateSaveCalls {
    ssize_t (*write)(int fd, const void* bytes, size_t count);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};
extern StateSaveCalls state_save_calls;

// Creates the folders above `path` that are missing.
int state_file_make_folders(const std::string& path, std::string& message);

// The exclusive lock of the state file: flock on PATH.lock, a regular file
// opened without following a symbolic link, held until state_file_unlock (or
// the end of the process). When another process holds it, says so once on
// standard error and waits.
struct StateLock {
    int fd = -1;
};
int state_file_lock(const std::string& path, StateLock& lock, std::string& message);
void state_file_unlock(StateLock& lock);
