// One run of the program, in-process. terminate() ends a run by jumping back
// here; the core's frames that this skips hold no objects with destructors.
#include "platform/linux/runner.h"

#include <csetjmp>
#include <stdexcept>

#include "driver/program.h"
#include "mtrr/changes_by_platform.h"
#include "mtrr/memory_range_checks.h"
#include "mtrr/memory_types.h"
#include "mtrr/programming.h"
#include "mtrr/register_map.h"
#include "pci/pci_access.h"
#include "platform/errors.h"
#include "platform/linux/hardware_ends.h"
#include "platform/linux/linux_services.h"
#include "platform/termination.h"

namespace {
// A run borrows process-wide state: run_with installs the machine, the hardware end and the notice
// hooks, marks a jump point and calls the body. While the body works, the hooks store notices, the
// current command and the error message in the variables below, and linux_end_run stores the
// status and jumps back. run_with then removes the hooks, restores the previous machine and frame,
// and copies what was collected into a RunResult. Because this state is shared and not per thread,
// two runs must not overlap on different threads.
std::jmp_buf* run_frame = nullptr;
int run_status = 0;
bool run_crashed = false;
std::string run_crash_message;
std::vector<std::string> run_notices;
std::string run_command;
std::string run_error;
// True when the request has no parameters; note_command then converts the command from code page
// 437.
bool commands_typed = false;

std::string utf8_text(const CommandText& text) {
    return cp437_to_utf8(std::string(text.chars, text.length));
}

// A parameter holds the argument's own bytes; a typed line is code page 437.
void note_command(const CommandText& command) {
    run_command = commands_typed ? utf8_text(command) : std::string(command.chars, command.length);
}

void note_error(const CommandText& message) {
    run_error = utf8_text(message);
}

// FIRST..LAST in 8 digits each, more for a range that ends above 4 GB.
std::string addresses_text(uint64_t first, uint64_t last) {
    // Both ends get the width the last address needs: 17FFFFFFFh takes 9 digits. Stopping at 16
    // also keeps the shift below 64 bits.
    int digits = 8;
    while (digits < 16 && (last >> (4 * digits)) != 0) {
        ++digits;
    }
    return hex_text(first, digits) + ".." + hex_text(last, digits);
}

void collect_notice(const CoveredRangeNotice& notice) {
    // Subtracting 1 from the size first gives the inclusive last address without passing the top
    // of the range.
    std::string addresses = addresses_text(notice.base, notice.base + (notice.size - 1));
    if (notice.held) {
        run_notices.push_back(addresses + " (" + memory_type_name(notice.type) +
                              "): variable range " + std::to_string(notice.range) + " (" +
                              memory_type_name(notice.covering_type) +
                              ") already holds it, nothing written");
        return;
    }
    std::string range = addresses + " (variable range " + std::to_string(notice.range) + ", " +
                        memory_type_name(notice.type) + ")";
    std::string covering = "variable range " + std::to_string(notice.covering) + " (" +
                           memory_type_name(notice.covering_type) + ") covers ";
    std::string result = memory_type_name(notice.result_type);
    run_notices.push_back(notice.whole ? range + " stays " + result + ": " + covering + "it"
                                       : "part of " + range + " stays " + result + ": " + covering +
                                             "that part");
}

// 3 MB, 640 KB, or 3100h bytes.
std::string size_text(uint32_t size) {
    // Zero passes this test and gives "0 MB", so the hex branch below is sure to find a nonzero
    // digit.
    if (size % (1u << 20) == 0) {
        return std::to_string(size >> 20) + " MB";
    }
    if (size % (1u << 10) == 0) {
        return std::to_string(size >> 10) + " KB";
    }
    std::string digits = hex_text(size, 8);
    return digits.substr(digits.find_first_not_of('0')) + "h bytes";
}

// The mask covers the highest power of two in the size.
void collect_rounded_size(uint8_t range, uint32_t base, uint32_t size) {
    uint64_t mask = variable_range_mask(size, 32);
    // The lowest set bit of the mask is the size the range really has. For 3 MB the mask keeps 2
    // MB, which differs from the request, so a notice is added; for 2 MB both agree and nothing is
    // said.
    uint32_t range_size = static_cast<uint32_t>(mask & (0 - mask));
    if (range_size == size) {
        return;
    }
    run_notices.push_back("variable range " + std::to_string(range) + " covers " +
                          addresses_text(base, base + (range_size - 1)) + ", " +
                          size_text(range_size) + " of the " + size_text(size) +
                          " asked for: the size of a variable range is a power of two");
}

} // namespace

void linux_end_run(int status) {
    // The status must be stored before the jump, since the jump itself carries only a nonzero
    // value. run_frame must point to a run_with call that has not returned yet.
    run_status = status;
    std::longjmp(*run_frame, 1);
}

void sim_crash(const std::string& why) {
    run_crashed = true;
    run_crash_message = "the simulated machine crashed: " + why;
    linux_end_run(70);
}

static RunResult run_with(const RunRequest& request, const std::function<void()>& body) {
    // Compares the processor member and not the end's address, so a test's variant that shares it
    // needs a machine too. The check stands before any shared state changes.
    if (request.machine == nullptr && request.end->processor == SIMULATED_MACHINE.processor) {
        throw std::invalid_argument("a run on the simulated machine needs the machine");
    }
    SimMachine* previous_machine = sim;
    std::jmp_buf* previous_frame = run_frame;
    sim = request.machine;
    use_hardware_end(*request.end);
    linux_services_configure(request.params, request.country);
    linux_console_configure(request.console);
    run_status = 0;
    run_crashed = false;
    run_crash_message.clear();
    run_notices.clear();
    provide_changes_by_platform();
    covered_range_notice = collect_notice;
    variable_range_written = collect_rounded_size;
    // An error before the first command (5, 6, no host bridge) names none;
    // those checks repeat before every command, but on a machine that passed
    // them once they pass again.
    run_command.clear();
    commands_typed = request.params.empty();
    run_error.clear();
    command_notice = note_command;
    error_notice = note_error;

    // The jump target lives in this stack frame, so it is valid only until run_with returns.
    std::jmp_buf frame;
    run_frame = &frame;
    // Zero is the direct call that runs the body; the jump returns here with 1 and skips it. The
    // locals read afterwards are not changed after setjmp, so they keep their values.
    if (setjmp(frame) == 0) {
        body();
        // A body that simply returns ends with status 0 through the same path as any other ending.
        terminate(0);
    }
    linux_console_restore();
    covered_range_notice = nullptr;
    variable_range_written = nullptr;
    command_notice = nullptr;
    error_notice = nullptr;
    run_frame = previous_frame;
    sim = previous_machine;

    RunResult result;
    result.status = run_status;
    result.crashed = run_crashed;
    result.crash_message = run_crash_message;
    result.notices = run_notices;
    // Status 3 without a message of report_error's is the missing host
    // bridge's stop, whose line is always the same.
    if (run_error.empty() && run_status == 3 && !run_crashed) {
        run_error = HOST_BRIDGE_MISSING;
    }
    // The last command noted is reported only with an error; after a run without one,
    // failed_command stays empty.
    if (!run_error.empty()) {
        result.error = run_error;
        result.failed_command = run_command;
    }
    return result;
}

RunResult run_program(const RunRequest& request) {
    return run_with(request, [] { program_main(); });
}

// Works on a copy, so the caller's console setup is unchanged, but the machine pointer is shared
// and a run still changes the same machine.
RunRequest collected_in_memory(const RunRequest& request) {
    RunRequest collected = request;
    collected.console.output = ConsoleOutput::RedirectedToMemory;
    collected.console.input = ConsoleInput::Memory;
    collected.console.input_text.clear();
    return collected;
}

RunResult run_in_program(const RunRequest& request, const std::function<void()>& body) {
    // Start-up happens inside the run, after the jump point is set, so a terminate() during it
    // also ends in a RunResult.
    return run_with(request, [&] {
        program_start_up();
        body();
    });
}
