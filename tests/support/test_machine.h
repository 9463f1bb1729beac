// Test support: a simulated machine and one run of the program on it.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/runner.h"
#include "platform/sim/machine.h"

// A machine at the reset values of `profile` and `cpu`.
SimMachine fresh_machine(const std::string& profile = "natoma", const std::string& cpu = "ppro");

// Variable range n set directly (as another program leaves it): its base
// and mask registers, 36 address bits, the valid bit set.
void put_range(SimMachine& machine, int n, uint64_t base, uint64_t size, uint8_t type);

// A fresh machine after `commands` as parameters (a run that fails throws),
// then `change` to its registers, when there is one.
SimMachine machine_after(const std::vector<std::string>& commands,
                         void (*change)(SimMachine&) = nullptr);

struct Outcome {
    RunResult result;
    std::string screen; // the 25 rows of the final screen, UTF-8, trailing blanks removed
    ScreenModel model;  // cells and attributes
    std::string stream; // the redirected text (with redirected = true), UTF-8, LF line ends
    std::vector<std::string> log; // the machine's accesses during the run
};

struct RunSetup {
    std::vector<std::string> params; // commands as parameters; empty: interactive
    std::string input;               // typed lines (interactive) and keys
    bool redirected = false;         // standard output redirected
    int16_t country = 1;
    const HardwareEnd* end = &SIMULATED_MACHINE; // or a variant of it
};

// One run on `machine`; the machine keeps the state the run leaves.
Outcome run(SimMachine& machine, const RunSetup& setup);
// One run on the host end (its files under the test's root), no machine of
// ours: the outcome has no log.
Outcome run_on_host(const RunSetup& setup);
// Shorthand: the commands as parameters, English.
Outcome run_params(SimMachine& machine, const std::vector<std::string>& params);

// A core operation run directly inside the program's frame (terminate()
// inside ends it). The log covers only the body.
Outcome run_body(SimMachine& machine, const std::function<void()>& body, bool german = false);

// The MSRs that the log's WRMSRs wrote (RDMSRs read), in order, MTRRdefType
// left out.
std::vector<uint32_t> written_registers(const std::vector<std::string>& log);
std::vector<uint32_t> read_registers(const std::vector<std::string>& log);

// The log lines that start with `prefix`.
std::vector<std::string> lines_starting_with(const std::vector<std::string>& log,
                                             const std::string& prefix);

// The first function of class 03h/00h/00h (the VGA-compatible display
// adapter), which must be there.
SimPciFunction& display_function(SimMachine& machine);
// A configuration dword of a function, as its bytes hold it.
uint32_t config_dword(const SimPciFunction& f, int reg);
void set_config_dword(SimPciFunction& f, int reg, uint32_t value);
// Base address registers 0..5 of the display adapter.
std::vector<uint32_t> base_address_registers(SimMachine& machine);
