// The memtap command: options, the state file of the simulated machine, one
// run of the program on it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/host/host_machine.h"
#include "platform/host/host_run.h"
#include "platform/linux/command_tail.h"
#include "platform/linux/hardware_ends.h"
#include "platform/linux/json_report.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/linux_services.h"
#include "platform/linux/options.h"
#include "platform/linux/runner.h"
#include "platform/linux/state_store.h"
#include "platform/linux/type_of.h"

namespace {

// The state file of this run, the machine it holds and what the file holds
// now: a save is needed only when the machine differs.
struct StateKeeper {
    std::string path;
    StateLock lock;
    SimMachine machine;
    SimMachine saved;
    bool on_disk = false;
    bool save_failed = false;
};
StateKeeper keeper;

bool save_if_changed() {
    if (keeper.on_disk && keeper.machine.same_state(keeper.saved)) {
        return true;
    }
    std::string message;
    int status = STATE_IO_ERROR;
    try {
        status = state_file_save(keeper.path, keeper.machine, message);
    } catch (const std::exception& e) {
        message = keeper.path + ": " + e.what();
    }
    if (status != STATE_OK) {
        if (!keeper.save_failed) {
            std::fprintf(stderr, "memtap: %s\n", message.c_str());
        }
        keeper.save_failed = true;
        return false;
    }
    keeper.saved = keeper.machine; // the command keeps no access log to copy
    keeper.on_disk = true;
    return true;
}

// Before the console waits for input: the commands done so far last even if
// the process is killed while it waits.
void save_before_input() {
    save_if_changed();
}

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "memtap: %s\n", message.c_str());
    return status;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "memtap: %s\nTry 'memtap --help' for more information.\n",
                 message.c_str());
    return EXIT_USAGE;
}

// Standard output, checked: a failed write is an I/O error.
int print(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        return fail(EXIT_IO_ERROR, "cannot write to standard output");
    }
    return 0;
}

ConsoleSetup console_setup(bool print_screen) {
    ConsoleSetup setup;
    if (print_screen) {
        setup.output = ConsoleOutput::ScreenOnly;
        setup.input = ConsoleInput::Stream;
    } else {
        setup.output = ::isatty(1) ? ConsoleOutput::Terminal : ConsoleOutput::Redirected;
        setup.input = ::isatty(0) ? ConsoleInput::Terminal : ConsoleInput::Stream;
    }
    setup.output_fd = 1;
    setup.input_fd = 0;
    return setup;
}

// Load: finds the state file, takes its lock and puts its machine (or a
// fresh one) into the keeper. Gives 0 or the status to end with.
int load_state(const Options& options) {
    std::string path, error;
    bool told = false;
    if (!state_file_path(options, state_environment(), path, told, error)) {
        return usage_error(error);
    }
    // Checked before anything is created beside it.
    if (state_file_resolve(path, path, error) != STATE_OK ||
        (options.reset && state_file_check_replaceable(path, error) != STATE_OK)) {
        return fail(EXIT_BAD_STATE, error);
    }
    if ((told ? state_file_check_folder(path, error) : state_file_make_folders(path, error)) !=
        STATE_OK) {
        return fail(EXIT_IO_ERROR, error);
    }
    if (state_file_lock(path, keeper.lock, error) != STATE_OK) {
        return fail(EXIT_IO_ERROR, error);
    }
    keeper.path = path;

    SimMachine& machine = keeper.machine;
    StateLoad load = state_file_load(path, machine, error);
    if (load == StateLoad::IoError) {
        return fail(EXIT_IO_ERROR, error);
    }
    if (load == StateLoad::Foreign && options.reset) {
        return fail(EXIT_BAD_STATE, state_file_foreign_message(path));
    }
    if (load == StateLoad::Unreadable || load == StateLoad::Foreign ||
        (load == StateLoad::Damaged && !options.reset)) {
        return fail(EXIT_BAD_STATE, error + (load == StateLoad::Damaged
                                                 ? " (--reset replaces it with a fresh machine)"
                                                 : ""));
    }
    if (load == StateLoad::Damaged) {
        std::fprintf(stderr, "memtap: %s; --reset replaces it\n", error.c_str());
    }
    bool loaded = load == StateLoad::Loaded;
    keeper.on_disk = loaded;
    if (loaded) {
        keeper.saved = machine;
    }
    if (loaded && !options.reset) {
        if (!options.profile.empty() && options.profile != machine.profile) {
            return usage_error(path + " holds a machine of the profile " + machine.profile +
                               "; add --reset to make it " + options.profile);
        }
        if (!options.cpu.empty() && options.cpu != machine.cpu) {
            return usage_error(path + " holds a machine with the cpu " + machine.cpu +
                               "; add --reset to make it " + options.cpu);
        }
    }
    if (!loaded || options.reset) {
        std::string profile = loaded ? machine.profile : "natoma";
        std::string cpu = loaded ? machine.cpu : "ppro";
        machine = sim_machine_at_reset(options.profile.empty() ? profile : options.profile,
                                       options.cpu.empty() ? cpu : options.cpu);
    }
    return 0;
}

// What every run is asked, on either hardware end: the simulated machine's
// end with the keeper's machine, the host's with none.
RunRequest run_request(const Options& options, const HardwareEnd& end, SimMachine* machine) {
    RunRequest request;
    request.end = &end;
    request.machine = machine;
    request.params = options.commands;
    request.country = country_from_locale();
    request.console = console_setup(options.print_screen);
    return request;
}

// --json's reading, written at the end of a run that went well; on --host
// with the processors that differ.
JsonReport json_report;
std::vector<HostDifference> json_differences;
bool json_compared = false;

// The program once, --json's reading or --type-of's answer.
RunResult run_once(const RunRequest& request, const Options& options) {
    linux_install_signal_handlers();
    if (options.json) {
        json_report = json_report_run(request, options.type_of);
        return json_report.run;
    }
    return options.type_of.empty() ? run_program(request)
                                   : answer_type_of(request, options.type_of);
}

// Run: the program once on the keeper's machine.
RunResult run_machine(const Options& options) {
    keeper.machine.trace = options.trace;
    keeper.machine.keep_log = false;
    linux_set_before_input_hook(save_before_input);
    RunResult result = run_once(run_request(options, SIMULATED_MACHINE, &keeper.machine), options);
    linux_set_before_input_hook(nullptr);
    return result;
}

// The lines for standard error: the notices, and the error message when
// standard output is no terminal (a file or a pipe would swallow it).
void report_on_stderr(const RunResult& result) {
    for (const std::string& notice : result.notices) {
        std::fprintf(stderr, "memtap: %s\n", notice.c_str());
    }
    if (!result.error.empty() && !::isatty(1)) {
        std::string line = "memtap: " + result.error;
        if (!result.failed_command.empty()) {
            line += " ('" + result.failed_command + "')";
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// Save: the machine back to its file unless it crashed; gives the status.
int save_state(const RunResult& result) {
    report_on_stderr(result);
    int status = result.status;
    if (result.crashed) {
        std::fprintf(stderr, "memtap: %s\n", result.crash_message.c_str());
        status = EXIT_CRASH;
    } else {
        keeper.save_failed = false; // the last save says whether the state lasted
        if (!save_if_changed()) {
            status = EXIT_IO_ERROR;
        }
    }
    state_file_unlock(keeper.lock);
    return status;
}

// The status of the run, unless an output failed after a run that went well.
int with_output_status(int status, int output_status) {
    return status == 0 && output_status != 0 ? output_status : status;
}

// The end of every run: a trace that could not be written, the screen text
// for --print-screen, --json's text after a run that went well (78 on
// --host included: the object names the processors that differ); after any
// other status standard output gets nothing.
int finish_output(int status, bool trace_failed, const Options& options) {
    if (trace_failed) {
        status = with_output_status(status, fail(EXIT_IO_ERROR, "cannot write the trace"));
    }
    if (options.print_screen) {
        status = with_output_status(status, print(screen_text(linux_screen())));
    }
    if (options.json && (status == 0 || status == EXIT_PROCESSORS_DIFFER)) {
        std::string text = json_text(json_report, json_compared ? &json_differences : nullptr);
        status = with_output_status(status, print(text));
    }
    return status;
}

// --host: the program once on the PC memtap runs on. There is no state file
// and no lock: the machine is the state. Rights and absent parts are checked
// before anything is drawn; after a run that ended normally every online
// processor's MTRRs are compared with processor 0's, which the screen shows.
int run_on_host(const Options& options) {
    std::string message;
    if (int status = host_check_access(host_has_raw_io_right(), message); status != 0) {
        return fail(status, message);
    }
    host_reset(options.trace);
    RunResult result = run_once(run_request(options, HOST_MACHINE, nullptr), options);
    host_close();
    report_on_stderr(result);
    int status = result.status;
    if (status == 0) {
        HostDifferences found = host_processor_differences();
        for (const std::string& line : found.not_compared) {
            std::fprintf(stderr, "memtap: %s: not compared\n", line.c_str());
        }
        for (const HostDifference& difference : found.differences) {
            std::fprintf(stderr, "memtap: %s\n", host_difference_line(difference).c_str());
        }
        if (!found.differences.empty()) {
            status = EXIT_PROCESSORS_DIFFER;
        }
        json_differences = found.differences;
        json_compared = true;
    }
    return finish_output(status, host_trace_failed(), options);
}

int memtap(const std::vector<std::string>& args) {
    Options options;
    std::string error;
    if (!parse_options(args, options, error)) {
        return usage_error(error);
    }
    // The commands as the DOS command tail gives them: "V Z" is two.
    if (!command_tail(options.commands, options.commands, error)) {
        return usage_error(error);
    }
    if (options.help) {
        return print(help_text());
    }
    if (options.version) {
        return print(version_text());
    }
    if (options.list_profiles || options.list_cpus) {
        std::string text = options.list_profiles ? profile_list_text() : "";
        text += options.list_cpus ? cpu_list_text() : "";
        return print(text);
    }

    if (options.host) {
        return run_on_host(options);
    }
    if (int status = load_state(options); status != 0) {
        return status;
    }
    int status = save_state(run_machine(options));
    return finish_output(status, keeper.machine.trace_failed, options);
}

// A standard descriptor that the caller closed would be taken by the next
// file opened (the lock, the state file's temporary), and the screen text
// or the trace would land there. Each gets /dev/null instead, standard
// output read-only, so that writing to it still fails as it would have.
void hold_closed_standard_descriptors() {
    const int modes[3] = {O_RDONLY, O_RDONLY, O_WRONLY};
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int opened = ::open("/dev/null", modes[fd]);
            if (opened != fd) {
                std::_Exit(EXIT_IO_ERROR); // nothing sensible can be said anywhere
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    hold_closed_standard_descriptors();
    return memtap(std::vector<std::string>(argv + 1, argv + argc));
}
