// The options of the memtap command, parsed by getopt_long: long options
// with their value after "=" or as the next argument, unambiguous
// abbreviations, -h and -V. Options may stand before, between and after the
// commands; every other argument is a command, in order, as the DOS program
// gets its parameters. After "--" every argument is a command, so a command
// that starts with "-" (a negative number) goes there.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/type_of.h"

// Exit statuses of the command itself (the program's own are 0..8 and 130).
const int EXIT_USAGE = 64;             // a bad option or option value
const int EXIT_BAD_STATE = 65;         // the state file cannot be read, parsed or is invalid
const int EXIT_CRASH = 70;             // the simulated machine crashed
const int EXIT_UNAVAILABLE = 69;       // --host: no msr module, or not an x86 machine
const int EXIT_IO_ERROR = 74;          // reading or writing the state file failed
const int EXIT_NO_PERMISSION = 77;     // --host without CAP_SYS_RAWIO
const int EXIT_PROCESSORS_DIFFER = 78; // --host: the processors' MTRRs differ

struct Options {
    std::string state_path;     // --state=FILE; empty: from the environment
    bool reset = false;         // --reset
    std::string profile;        // --profile=NAME; empty: not given
    std::string cpu;            // --cpu=NAME; empty: not given
    bool host = false;          // --host
    bool trace = false;         // --trace
    bool print_screen = false;  // --print-screen
    bool json = false;          // --json
    bool help = false;          // --help
    bool version = false;       // --version
    bool list_profiles = false; // --profile=list
    bool list_cpus = false;     // --cpu=list
    // --type-of=ADDR[,SIZE], each time it is given, converted
    std::vector<TypeOfQuery> type_of;
    std::vector<std::string> commands;
};

// Parses the arguments after the program name. On a bad option gives false
// and a one-line message (without the "memtap: " in front).
bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error);

// The environment's say on where the state file lives.
struct StateEnvironment {
    std::string memtap_state;   // $MEMTAP_STATE
    std::string xdg_state_home; // $XDG_STATE_HOME
    std::string home;           // $HOME
};
StateEnvironment state_environment();

// --state=FILE, else $MEMTAP_STATE, else $XDG_STATE_HOME/memtap/machine.json
// (a relative XDG_STATE_HOME is ignored, as the XDG rules say), else
// ~/.local/state/memtap/machine.json. `told` says whether the user named the
// file (the first two): only the default's folders are memtap's to create.
// Gives false when there is no HOME to fall back on.
bool state_file_path(const Options& options, const StateEnvironment& environment, std::string& path,
                     bool& told, std::string& error);

std::string help_text();
std::string version_text();
std::string profile_list_text();
std::string cpu_list_text();
