#include "platform/linux/options.h"

#include <cstdlib>

#include "platform/linux/type_of.h"
#include "platform/sim/machine.h"

namespace {

// "--name=value" gives name and value; "--name" gives name and no value.
void split_option(const std::string& arg, std::string& name, std::string& value, bool& has_value) {
    size_t equals = arg.find('=');
    has_value = equals != std::string::npos;
    name = arg.substr(0, equals);
    value = has_value ? arg.substr(equals + 1) : std::string();
}

std::string padded(const std::string& text, size_t width) {
    std::string out = text;
    while (out.size() < width) {
        out += ' ';
    }
    return out;
}

} // namespace

bool parse_options(const std::vector<std::string>& args, Options& options, std::string& error) {
    options = Options();
    for (const std::string& arg : args) {
        if (arg.compare(0, 2, "--") != 0) {
            options.commands.push_back(arg);
            continue;
        }
        std::string name, value;
        bool has_value = false;
        split_option(arg, name, value, has_value);

        bool* flag = nullptr;
        if (name == "--reset") {
            flag = &options.reset;
        } else if (name == "--trace") {
            flag = &options.trace;
        } else if (name == "--print-screen") {
            flag = &options.print_screen;
        } else if (name == "--help") {
            flag = &options.help;
        } else if (name == "--version") {
            flag = &options.version;
        } else if (name == "--host") {
            flag = &options.host;
        }
        if (flag != nullptr) {
            if (has_value) {
                error = "option " + name + " takes no value";
                return false;
            }
            *flag = true;
            continue;
        }

        if (name != "--state" && name != "--profile" && name != "--cpu" && name != "--type-of") {
            error = "unknown option '" + arg + "'";
            return false;
        }
        if (!has_value || value.empty()) {
            const char* what = name == "--state"     ? "FILE"
                               : name == "--type-of" ? "ADDR[,SIZE]"
                                                     : "NAME";
            error = "option " + name + " needs a value: " + name + "=" + what;
            return false;
        }
        if (name == "--type-of") {
            TypeOfQuery query;
            if (!parse_type_of_query(value, query, error)) {
                return false;
            }
            options.type_of.push_back(value);
        } else if (name == "--state") {
            options.state_path = value;
        } else if (name == "--profile") {
            if (value == "list") {
                options.list_profiles = true;
            } else if (!sim_profile_exists(value)) {
                error = "unknown profile '" + value + "' (memtap --profile=list names them)";
                return false;
            } else {
                options.profile = value;
            }
        } else {
            if (value == "list") {
                options.list_cpus = true;
            } else if (!sim_processor_exists(value)) {
                error = "unknown processor '" + value + "' (memtap --cpu=list names them)";
                return false;
            } else {
                options.cpu = value;
            }
        }
    }
    // The machine is the state: nothing of the simulated one applies.
    if (options.host && (!options.state_path.empty() || options.reset || !options.profile.empty() ||
                         !options.cpu.empty() || options.list_profiles || options.list_cpus)) {
        error = "--host runs on this PC, which has no state file: leave out --state, "
                "--profile, --cpu and --reset";
        return false;
    }
    // The answer is all that --type-of prints: no screen, no commands.
    if (!options.type_of.empty() && (!options.commands.empty() || options.print_screen)) {
        error = options.print_screen
                    ? "--type-of draws no screen: leave out --print-screen"
                    : "--type-of runs no commands: give them in a run of their own";
        return false;
    }
    return true;
}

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
    if (!environment.xdg_state_home.empty() && environment.xdg_state_home[0] == '/') {
        base = environment.xdg_state_home;
    } else if (!environment.home.empty()) {
        base = environment.home + "/.local/state";
    } else {
        error = "no place for the state file: HOME is not set (give --state=FILE)";
        return false;
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    path = base + "/memtap/machine.json";
    return true;
}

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
           "  --help           show this text\n"
           "  --version        show the version\n"
           "\n"
           "The language is German when the locale's territory is DE (country code 49).\n"
           "\n"
           "Exit status: 0 normal end; 1..22 or 24 after an error message (9..19, 21 and\n"
           "24: a change refused before any register was written, 14..19 with --host; 20\n"
           "the kernel refused it or a system call failed; 22 --host: n/0,0 dropped one of\n"
           "the kernel's references and the range stays on); 3 when no host bridge is\n"
           "found; 130 after Ctrl-C (129 SIGHUP or a half-typed line cut off, 143 SIGTERM);\n"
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
    return "memtap " MEMTAP_VERSION "\n"
           "Linux build on a simulated Pentium Pro PC (memtap --profile=list, --cpu=list)\n";
}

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
