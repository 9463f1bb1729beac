// Test support: the memtap binary run on a pseudo terminal, as from a shell
// in a terminal window.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct PtySession {
    // Starts memtap with `args` on a new 80x25 pseudo terminal, English. As
    // its controlling terminal (a session of its own) unless `controlling`
    // is false; standard output redirected to `stdout_path` unless it is
    // empty.
    PtySession(const std::vector<std::string>& args, bool controlling = true,
               const std::string& stdout_path = "");
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    bool started() const { return pid > 0; }
    // Sends keys as the keyboard would.
    void type(const std::string& keys);
    // Reads what memtap wrote until `text` is among it (or `seconds` passed).
    bool wait_for(const std::string& text, double seconds = 10);
    // Closes the terminal's other end: the terminal has gone away.
    void hang_up();
    // Waits for the end (at most `seconds`, then SIGKILL) and gives the exit
    // status, or 128 + the signal that ended it.
    int wait_exit(double seconds = 10);

    pid_t pid = -1;
    int master = -1;
    std::string output; // everything memtap wrote to the terminal so far
};

// The bytes of a file ("" when it cannot be read).
std::string file_bytes(const std::string& path);
// A state file of a fresh machine at `path`, made by the memtap binary.
bool make_fresh_state(const std::string& path);
