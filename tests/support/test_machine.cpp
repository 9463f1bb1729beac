/*
 * Prepares simulated machines, runs the program on them and gathers what a run leaves behind. A
 * RunSetup becomes a RunRequest in request_for(), the run gives a RunResult, and collect() adds
 * the screen and the redirected text. Those two come from functions that take no run as an
 * argument, so collect() has to follow its run directly. The machine's log grows from run to run;
 * the log size noted before a run marks where that outcome's part begins.
 */
#include "support/test_machine.h"

#include "driver/program.h"
#include "mtrr/register_map.h"

#include <stdexcept>

SimMachine fresh_machine(const std::string& profile, const std::string& cpu) {
    return sim_machine_at_reset(profile, cpu);
}

void put_range(SimMachine& machine, int n, uint64_t base, uint64_t size, uint8_t type) {
    machine.msrs[mtrr_phys_base(static_cast<uint16_t>(n))] = base | type;
    // The size must be a power of two and the base a multiple of it, or the mask does not describe
    // one block. For 4 MB, size - 1 is 3FFFFFh, the 36-bit mask is FFFC00000h, and with the valid
    // bit the register holds FFFC00800h.
    machine.msrs[mtrr_phys_mask(static_cast<uint16_t>(n))] = (0xFFFFFFFFFull & ~(size - 1)) | 0x800;
}

SimMachine machine_after(const std::vector<std::string>& commands, void (*change)(SimMachine&)) {
    SimMachine machine = fresh_machine();
    // With no commands this is an interactive run on empty input, which must end with status 0
    // too. Its accesses stay in the machine's log, but run() leaves them out of later outcomes.
    int status = run_params(machine, commands).result.status;
    if (status != 0) {
        throw std::runtime_error("the commands before the test ended with status " +
                                 std::to_string(status));
    }
    if (change != nullptr) {
        change(machine);
    }
    return machine;
}

static RunRequest request_for(const RunSetup& setup, SimMachine* machine) {
    RunRequest request;
    request.end = setup.end;
    request.machine = machine;
    request.params = setup.params;
    request.country = setup.country;
    request.console.output =
        setup.redirected ? ConsoleOutput::RedirectedToMemory : ConsoleOutput::ScreenOnly;
    request.console.input = ConsoleInput::Memory;
    request.console.input_text = setup.input;
    return request;
}

static Outcome collect(const RunResult& result) {
    Outcome outcome;
    outcome.result = result;
    outcome.model = linux_screen();
    outcome.screen = screen_text(outcome.model);
    outcome.stream = linux_redirected_text();
    return outcome;
}

static Outcome collect(SimMachine& machine, const RunResult& result, size_t log_start) {
    Outcome outcome = collect(result);
    outcome.log.assign(machine.log.begin() + static_cast<long>(log_start), machine.log.end());
    return outcome;
}

Outcome run(SimMachine& machine, const RunSetup& setup) {
    size_t start = machine.log.size();
    RunResult result = run_program(request_for(setup, &machine));
    return collect(machine, result, start);
}

Outcome run_on_host(const RunSetup& setup) {
    RunSetup host = setup;
    host.end = &HOST_MACHINE;
    return collect(run_program(request_for(host, nullptr)));
}

Outcome run_params(SimMachine& machine, const std::vector<std::string>& params) {
    RunSetup setup;
    setup.params = params;
    return run(machine, setup);
}

Outcome run_body(SimMachine& machine, const std::function<void()>& body, bool german_text) {
    RunSetup setup;
    RunRequest request = request_for(setup, &machine);
    request.country = german_text ? 49 : 1;
    size_t start = machine.log.size();
    RunResult result = run_in_program(request, [&] {
        // Assigned inside the frame, right before the body, so that the body sees german_text
        // whatever was set up earlier.
        german = german_text;
        body();
    });
    return collect(machine, result, start);
}

std::vector<std::string> lines_starting_with(const std::vector<std::string>& log,
                                             const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : log) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

namespace {
// The MSR of each "rdmsr XXXXXXXX ..." or "wrmsr XXXXXXXX ..." line.
std::vector<uint32_t> accessed_registers(const std::vector<std::string>& log,
                                         const std::string& access) {
    std::vector<uint32_t> msrs;
    for (const std::string& line : lines_starting_with(log, access)) {
        // The prefix ends with its blank, so the number begins right after it: "wrmsr 00000201
        // ..." gives 201h. A line without hexadecimal digits there makes stoul throw.
        uint32_t msr =
            static_cast<uint32_t>(std::stoul(line.substr(access.size(), 8), nullptr, 16));
        if (msr != 0x2FF) {
            msrs.push_back(msr);
        }
    }
    return msrs;
}
} // namespace

std::vector<uint32_t> written_registers(const std::vector<std::string>& log) {
    return accessed_registers(log, "wrmsr ");
}

std::vector<uint32_t> read_registers(const std::vector<std::string>& log) {
    return accessed_registers(log, "rdmsr ");
}

SimPciFunction& display_function(SimMachine& machine) {
    // Matches class, subclass and interface bytes; the result refers into machine.pci, so writes
    // through it change the machine.
    for (SimPciFunction& f : machine.pci) {
        if (f.config[0x0B] == 0x03 && f.config[0x0A] == 0x00 && f.config[0x09] == 0x00) {
            return f;
        }
    }
    throw std::logic_error(std::string("no VGA function on profile ") + machine.profile);
}

uint32_t config_dword(const SimPciFunction& f, int reg) {
    return sim_config_dword(f, reg);
}

void set_config_dword(SimPciFunction& f, int reg, uint32_t value) {
    // Low byte first: E0000008h at register 10h puts 08h at 10h and E0h at 13h.
    for (int i = 0; i < 4; ++i) {
        f.config[reg + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

std::vector<uint32_t> base_address_registers(SimMachine& machine) {
    std::vector<uint32_t> values;
    for (int reg = 0x10; reg <= 0x24; reg += 4) {
        values.push_back(config_dword(display_function(machine), reg));
    }
    return values;
}
