/*
 * Turns the command line into an Options record, picks the path of the state file and builds the
 * texts for --help, --version and the two lists. parse_options runs getopt_long over its own copy
 * of the arguments, passes options that carry a value to take_value, has getopt_message word what
 * getopt refuses, and checks last which options exclude one another. Nothing here prints or ends
 * the process: a failure gives false with its text in `error`, and the caller acts on it. The
 * parser works through getopt's global variables, so two parses must not run at once.
 */
#include "platform/linux/options.h"

#include <cstdlib>
#include <getopt.h>

#include "platform/linux/type_of.h"
#include "platform/sim/machine.h"

namespace {

// getopt_long's codes for the long options; -h and -V are their own letters.
enum LongCode : int {
    // Starts above every one-byte character, so a long option's code can't be mistaken for 'h',
    // 'V', the command code 1, or getopt's '?' and ':'. getopt_message relies on this too when it
    // looks up `optopt`.
    OPTION_STATE = 256,
    OPTION_RESET,
    OPTION_PROFILE,
    OPTION_CPU,
    OPTION_HOST,
    OPTION_TRACE,
    OPTION_PRINT_SCREEN,
    OPTION_TYPE_OF,
    OPTION_JSON,
};

// With a null flag pointer getopt_long returns the last field of an entry, so --help and -h arrive
// at the same case. Those codes must stay distinct, because long_option_by_code gives the first
// match. The entry without a name ends getopt's search and the loops below.
const struct option LONG_OPTIONS[] = {
    {"state", required_argument, nullptr, OPTION_STATE},
    {"reset", no_argument, nullptr, OPTION_RESET},
    {"profile", required_argument, nullptr, OPTION_PROFILE},
    {"cpu", required_argument, nullptr, OPTION_CPU},
    {"host", no_argument, nullptr, OPTION_HOST},
    {"trace", no_argument, nullptr, OPTION_TRACE},
    {"print-screen", no_argument, nullptr, OPTION_PRINT_SCREEN},
    {"type-of", required_argument, nullptr, OPTION_TYPE_OF},
    {"json", no_argument, nullptr, OPTION_JSON},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The leading '-' hands every command back in its place (code 1), so that
// options may stand before, between and after commands also under
// POSIXLY_CORRECT; the ':' keeps getopt quiet: its messages are made here,
// in its own words, so that a caller gets them as text.
const char SHORT_OPTIONS[] = "-:hV";

// Gives null for a code that is not in the table, 0 and unknown short letters included;
// getopt_message tells its cases apart by that.
const struct option* long_option_by_code(int code) {
    for (const struct option* o = LONG_OPTIONS; o->name != nullptr; ++o) {
        if (o->val == code) {
            return o;
        }
    }
    return nullptr;
}

// The message getopt itself would give for the argument it refused: `arg`
// is that argument, `code` what getopt_long returned.
std::string getopt_message(int code, const std::string& arg) {
    // getopt leaves in `optopt` the refused letter, or the code of a long option whose argument
    // was missing or not wanted, or 0 when the long name itself was unknown or ambiguous.
    const struct option* found = long_option_by_code(optopt);
    // Not 0 and not in the table means a short letter: "-x" gives "invalid option -- 'x'" with the
    // hint about "--", since a command that begins with '-' is read as options.
    if (optopt != 0 && found == nullptr) {
        std::string message =
            code == ':' ? "option requires an argument -- '" : "invalid option -- '";
        message += static_cast<char>(optopt);
        return message + "' (a command that starts with '-' goes after '--')";
    }
    // The name was recognised and only its argument is wrong: "--reset=1" doesn't allow one, a
    // final "--state" lacks one. The message takes the full name from the table, also when an
    // abbreviation was typed.
    if (found != nullptr) {
        return std::string("option '--") + found->name +
               (code == ':' ? "' requires an argument" : "' doesn't allow an argument");
    }
    // An unknown long option, or an abbreviation of more than one.
    std::string name = arg.substr(2, arg.find('=') - 2); // npos - 2 still takes the rest
    std::string possibilities;
    for (const struct option* o = LONG_OPTIONS; o->name != nullptr; ++o) {
        // An option is a candidate when its name begins with what was typed before any '='.
        if (std::string(o->name).compare(0, name.size(), name) == 0) {
            possibilities += std::string(" '--") + o->name + "'";
        }
    }
    // Only two or more candidates leave a "' '" between them. "--h" collects " '--host' '--help'"
    // and is reported as ambiguous; "--bogus" collects nothing and falls through to the
    // unrecognized message.
    if (possibilities.find("' '") != std::string::npos) {
        return "option '" + arg + "' is ambiguous; possibilities:" + possibilities;
    }
    return "unrecognized option '" + arg + "'";
}

// Fills with blanks up to `width` bytes; a text that is already as long or longer comes back
// whole, never cut.
std::string padded(const std::string& text, size_t width) {
    std::string out = text;
    while (out.size() < width) {
        out += ' ';
    }
    return out;
}

// A long option's value: getopt gives an empty one ("--state=") as it is.
bool take_value(int code, const char* value, Options& options, std::string& error) {
    // The lookup is not checked for null, so `code` must be one from LONG_OPTIONS; parse_options
    // passes just the four that take a value.
    std::string name = std::string("--") + long_option_by_code(code)->name;
    if (*value == 0) {
        const char* what = code == OPTION_STATE     ? "FILE"
                           : code == OPTION_TYPE_OF ? "ADDR[,SIZE]"
                                                    : "NAME";
        error = "option '" + name + "' needs a value: " + name + "=" + what;
        return false;
    }
    std::string text = value;
    if (code == OPTION_TYPE_OF) {
        // Each --type-of adds one more query, kept in the order given. A repeated --state,
        // --profile or --cpu replaces the earlier value instead.
        TypeOfQuery query;
        if (!parse_type_of_query(text, query, error)) {
            return false;
        }
        options.type_of.push_back(query);
    } else if (code == OPTION_STATE) {
        options.state_path = text;
    } else if (code == OPTION_PROFILE) {
        // "list" is a request, not a name: it sets a flag and leaves any profile chosen before it
        // alone. It is tested before the lookup, which would otherwise have to know it as a
        // profile.
        if (text == "list") {
            options.list_profiles = true;
        } else if (!sim_profile_exists(text)) {
            error = "unknown profile '" + text + "' (memtap --profile=list names them)";
            return false;
        } else {
            options.profile = text;
        }
    } else {
        // What remains is --cpu, handled like --profile. A further option with a value needs a
        // branch of its own above, or its text would be looked up as a processor name.
        if (text == "list") {
            options.list_cpus = true;
        } else if (!sim_processor_exists(text)) {
            error = "unknown processor '" + text + "' (memtap --cpu=list names them)";
            return false;
        } else {
            options.cpu = text;
        }
    }
    return true;
}

} // namespace

bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error) {
    // Clears whatever the caller's record held. After a false return it may be partly filled, so
    // it is to be used only after true.
    options = Options();
    // getopt_long works on a C argument vector; the program name only
    // fills its first place.
    std::vector<std::string> words = args;
    // These pointers lead into the strings of `words`, which must therefore stay unchanged and in
    // scope until the last command has been copied out below.
    std::vector<char*> argv;
    static char program_name[] = "memtap";
    argv.push_back(program_name);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // Leaves out the closing null pointer: for the arguments "V" and "--json" argv has four
    // entries and argc is 3.
    int argc = static_cast<int>(argv.size() - 1);

    optind = 0; // 0, not 1: glibc starts afresh, as a second parse in one process needs
    // Stops getopt from writing its own messages to standard error; the default case below puts
    // the text into `error`.
    opterr = 0;
    for (;;) {
        int code = getopt_long(argc, argv.data(), SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (code == -1) {
            break;
        }
        switch (code) {
        case 1:
            // A lone "-" is no option to getopt, and no command either.
            if (std::string(optarg) == "-") {
                error = "'-' is no option (a command that starts with '-' goes after '--')";
                return false;
            }
            options.commands.push_back(optarg);
            break;
        case 'h':
            // Only noted here, and parsing goes on: a bad option or a forbidden combination after
            // --help is still an error, and no help is shown.
            options.help = true;
            break;
        case 'V':
            options.version = true;
            break;
        case OPTION_RESET:
            options.reset = true;
            break;
        case OPTION_HOST:
            options.host = true;
            break;
        case OPTION_TRACE:
            options.trace = true;
            break;
        case OPTION_PRINT_SCREEN:
            options.print_screen = true;
            break;
        case OPTION_JSON:
            options.json = true;
            break;
        case OPTION_STATE:
        case OPTION_PROFILE:
        case OPTION_CPU:
        case OPTION_TYPE_OF:
            if (!take_value(code, optarg, options, error)) {
                return false;
            }
            break;
        default: { // '?' or ':'; a long option's argument is the one before optind
            // argv has the program name in front, so args lags it by one place. For "V --bogus"
            // optind is 3 after the refusal, and args[1] is "--bogus". This holds because the
            // leading '-' in SHORT_OPTIONS keeps getopt from reordering argv.
            size_t at = static_cast<size_t>(optind >= 2 ? optind - 2 : 0);
            error = getopt_message(code, at < args.size() ? args[at] : std::string("--"));
            return false;
        }
        }
    }
    // After "--" every argument is a command.
    for (int i = optind; i < argc; ++i) {
        // For "V -- -x" optind is 3 here and "-x" is added after "V". Without a "--" optind has
        // reached argc and nothing is added.
        options.commands.push_back(argv[static_cast<size_t>(i)]);
    }
    // The machine is the state: nothing of the simulated one applies.
    if (options.host && (!options.state_path.empty() || options.reset || !options.profile.empty() ||
                         !options.cpu.empty() || options.list_profiles || options.list_cpus)) {
        // --profile=list and --cpu=list are refused as well, although they would only print names.
        error = "--host runs on this PC, which has no state file: leave out --state, "
                "--profile, --cpu and --reset";
        return false;
    }
    // The answer is all that --type-of and --json print: no screen, no
    // commands.
    if ((!options.type_of.empty() || options.json) &&
        (!options.commands.empty() || options.print_screen)) {
        // --json may be combined with --type-of, and the message then names --json. If both a
        // command and --print-screen are there, only --print-screen is reported.
        std::string option = options.json ? "--json" : "--type-of";
        error = options.print_screen
                    ? option + " draws no screen: leave out --print-screen"
                    : option + " runs no commands: give them in a run of their own";
        return false;
    }
    return true;
}

// Reads the environment in one place, so that state_file_path depends on its parameters alone. A
// variable set to nothing counts like one that is not set, because state_file_path asks only
// whether a field is empty.
StateEnvironment state_environment() {
    StateEnvironment environment;
    for (auto [name, field] : {std::pair{"MEMTAP_STATE", &environment.memtap_state},
                               std::pair{"XDG_STATE_HOME", &environment.xdg_state_home},
                               std::pair{"HOME", &environment.home}}) {
        const char* value = std::getenv(name);
        if (value != nullptr) {
            *field = value;
        }
    }
    return environment;
}

// The first source that is filled wins: --state, MEMTAP_STATE, XDG_STATE_HOME, then HOME. `told`
// is true when one of the first two named the file itself; load_state then only checks its folder,
// while for a default path it makes the folders.
bool state_file_path(const Options& options, const StateEnvironment& environment, std::string& path,
                     bool& told, std::string& error) {
    told = true;
    if (!options.state_path.empty()) {
        path = options.state_path;
        return true;
    }
    if (!environment.memtap_state.empty()) {
        path = environment.memtap_state;
        return true;
    }
    told = false;
    std::string base;
    // A relative XDG_STATE_HOME is passed over in favour of HOME, since it would give a different
    // state file in each working directory.
    if (!environment.xdg_state_home.empty() && environment.xdg_state_home[0] == '/') {
        base = environment.xdg_state_home;
    } else if (!environment.home.empty()) {
        base = environment.home + "/.local/state";
    } else {
        error = "no place for the state file: HOME is not set (give --state=FILE)";
        return false;
    }
    // Keeps doubled slashes out of the joined path: "/var/state//" becomes
    // "/var/state/memtap/machine.json". The size test stops at one character, so the base never
    // becomes empty.
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    path = base + "/memtap/machine.json";
    return true;
}

// This text is not derived from LONG_OPTIONS or the status constants, so a new option, command or
// exit status has to be entered here by hand.
std::string help_text() {
    return "Usage: memtap [OPTION]... [COMMAND]...\n"
           "Shows and changes the memory types (MTRRs) of a Pentium Pro, the performance\n"
           "switches of its Natoma or Orion host bridge and its fast string moves. This\n"
           "build runs on a simulated Pentium Pro PC whose state lasts from run to run,\n"
           "or with --host on the Linux PC it runs on.\n"
           "\n"
           "Without commands memtap shows its status screen and reads one command per\n"
           "line at the prompt (an empty line ends it). Given commands, it runs each in\n"
           "order without the status screen.\n"
           "\n"
           "Commands:\n"
           "  V[:aa]               the VGA window A0000h..BFFFFh gets memory type aa\n"
           "  [n/]base,size[:aa]   a region gets memory type aa (variable range n)\n"
           "  n/0,0                switch variable range n off\n"
           "  FRAME[,size][:aa]    the display adapter's frame buffer\n"
           "  Sxyz.. / Rxyz..      set / reset chipset switches\n"
           "  M / Moff             fast string moves on / off\n"
           "  L  language   P  frame-buffer size probe   Z  status screen\n"
           "  H or ?  help page   Q  quit\n"
           "  aa is one of UC WC WT WP WB (WC when left out); numbers are hexadecimal,\n"
           "  or decimal with K, M or G after them.\n"
           "\n"
           "Options:\n"
           "  --state=FILE     the state file of the simulated machine (else $MEMTAP_STATE,\n"
           "                   else $XDG_STATE_HOME/memtap/machine.json, by default\n"
           "                   ~/.local/state/memtap/machine.json)\n"
           "  --reset          put the machine back to its reset values first\n"
           "  --profile=NAME   the machine, when the state is created or reset\n"
           "                   (--profile=list names them)\n"
           "  --cpu=NAME       the processor, when the state is created or reset\n"
           "                   (--cpu=list names them)\n"
           "  --host           run on this PC instead (as root, with the msr module): its\n"
           "                   MTRRs and host bridge; changes go through the kernel\n"
           "  --trace          write every hardware access to standard error\n"
           "  --print-screen   read input from standard input and write the final\n"
           "                   80x25 screen to standard output\n"
           "  --type-of=ADDR[,SIZE]  the memory type that the MTRRs give ADDR (the whole\n"
           "                   part around it) or each part of ADDR..ADDR+SIZE-1, and\n"
           "                   which register decided it; may be given several times\n"
           "  --json           the processor, its MTRRs, the chipset switches and the\n"
           "                   frame buffer as one JSON object on standard output (with\n"
           "                   --type-of: an array of the parts); no screen, no commands\n"
           "  --help, -h       show this text\n"
           "  --version, -V    show the version\n"
           "  --               every argument after it is a command (a command that\n"
           "                   starts with - needs it)\n"
           "Options may stand before, between and after commands; a value follows its\n"
           "option after = or as the next argument, and an option may be abbreviated.\n"
           "\n"
           "The language is German when the locale's territory is DE (country code 49).\n"
           "\n"
           "Exit status: 0 normal end; 1..24 after an error message (9..19, 21 and 24: a\n"
           "change refused before any register was written, 14..19 with --host; 20 the\n"
           "kernel refused it or a system call failed; 22 --host: n/0,0 dropped one of the\n"
           "kernel's references and the range stays on; 23 a fault while W measured, the\n"
           "memory put back); 3 when no host bridge is found; 130 after Ctrl-C (129\n"
           "SIGHUP or a half-typed line cut off, 143 SIGTERM);\n"
           "64 bad option or --type-of value or too many commands; 65 unreadable or invalid\n"
           "state file; 69 --host without the msr module or on another processor\n"
           "architecture; 70 the simulated machine crashed; 74 input/output error; 77\n"
           "--host without root (CAP_SYS_RAWIO); 78 --host: another processor's MTRRs\n"
           "differ from processor 0's.\n"
           "\n"
           "One memtap at a time uses a state file: another one started meanwhile says\n"
           "so and waits until the first ends (an interactive session holds it until Q).\n";
}

std::string version_text() {
    // The version is joined to its neighbours by the compiler, so MEMTAP_VERSION must be defined
    // as a quoted string literal.
    return "memtap " MEMTAP_VERSION "\n"
           "Linux build on a simulated Pentium Pro PC (memtap --profile=list, --cpu=list)\n";
}

// Two passes: the first finds the longest name, the second writes the lines with every description
// in the same column. With names of 4 and 6 characters the descriptions begin after 8, so the
// shorter name gets four blanks. No entries give an empty text.
static std::string name_list(const std::vector<std::pair<std::string, std::string>>& entries) {
    size_t width = 0;
    for (const auto& entry : entries) {
        width = entry.first.size() > width ? entry.first.size() : width;
    }
    std::string out;
    for (const auto& entry : entries) {
        out += padded(entry.first, width + 2) + entry.second + "\n";
    }
    return out;
}

// Built from the simulator's own table, so a profile added there shows up in the list without a
// change here.
std::string profile_list_text() {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const SimProfile& p : sim_profiles()) {
        entries.emplace_back(p.name, p.description);
    }
    return name_list(entries);
}

std::string cpu_list_text() {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const SimProcessorModel& m : sim_processor_models()) {
        entries.emplace_back(m.name, m.description);
    }
    return name_list(entries);
}
