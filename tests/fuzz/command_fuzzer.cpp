// Arbitrary command lines, one after another, on an in-memory simulated
// machine. Checked after every command:
// - the simulated machine never crashes (every fault went to memtap's trap);
// - a command that ends with an input error or an unknown memory type changed
//   nothing at all;
// - vectors 06h and 0Dh, the interrupt flag and CR0.CD are as before;
// - a write sequence that fails leaves MTRRdefType as that sequence found it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/runner.h"
#include "support/test_machine.h"

namespace {

[[noreturn]] void fail(const std::string& command, const std::string& what) {
    std::fprintf(stderr, "command '%s': %s\n", command.c_str(), what.c_str());
    std::abort();
}

const SimMachine& reset_machine() {
    static const SimMachine machine = fresh_machine();
    return machine;
}

uint64_t def_type(const SimMachine& m) {
    const SimMsr* msr = m.msrs.find(0x2FF);
    return msr == m.msrs.end() ? 0 : msr->value;
}

// The MTRRdefType value that the last write sequence of the log read first.
bool last_sequence_def_type(const std::vector<std::string>& log, uint64_t& value) {
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
        unsigned low = 0, high = 0;
        if (std::sscanf(it->c_str(), "rdmsr 000002FF -> low=%x high=%x", &low, &high) == 2) {
            value = (static_cast<uint64_t>(high) << 32) | low;
            return true;
        }
    }
    return false;
}

} // namespace

// One execution costs what the program does and what the checks read, no
// more: the runner is called directly (no screen is turned into text, no log
// copied out), and the machines live for the whole fuzzing run, set back by
// assignment, so that the MSR map, the PCI functions and the log keep their
// storage from one execution to the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SimMachine machine;
    static SimMachine before;
    static RunRequest request;
    machine = reset_machine();
    request.machine = &machine;
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    int commands = 0;
    while (start <= size && commands < 16) {
        const char* newline =
            static_cast<const char*>(std::memchr(text + start, '\n', size - start));
        size_t end = newline != nullptr ? static_cast<size_t>(newline - text) : size;
        std::string command(text + start, end - start);
        start = end + 1;
        ++commands;
        // A line of printable ASCII is given as a parameter (blanks and all:
        // the program takes a parameter as it takes a typed line); one with
        // other bytes is typed, for the line input's editing keys, escape
        // sequences and UTF-8. A typed line costs a status screen before it
        // and one after, which no check reads.
        bool as_parameter = true;
        for (char c : command) {
            as_parameter = as_parameter && c >= ' ' && c <= '~';
        }
        machine.log.clear(); // before the copy: `before` needs no log
        before = machine;
        request.params.clear();
        request.console.input_text.clear();
        if (as_parameter) {
            request.params.push_back(command);
        } else {
            request.console.input_text = command + "\n";
        }
        RunResult result = run_program(request);
        if (result.crashed) {
            fail(command, result.crash_message);
        }
        int status = result.status;
        // Input errors, unknown types and the refused memory type changes
        // (9..13) are found before any write.
        bool refused = status == 1 || status == 4 || (status >= 9 && status <= 13);
        if (refused && !machine.same_state(before)) {
            fail(command, "failed with " + std::to_string(status) + " but changed the machine");
        }
        for (uint8_t v : {uint8_t{0x06}, uint8_t{0x0D}}) {
            if (!far_pointer_equal(machine.vectors[v], before.vectors[v])) {
                fail(command, "vector " + std::to_string(v) + " not given back");
            }
        }
        if ((machine.flags & FLAGS_INTERRUPT) != (before.flags & FLAGS_INTERRUPT)) {
            fail(command, "interrupt flag changed");
        }
        if ((machine.cr0 & 0x40000000) != (before.cr0 & 0x40000000)) {
            fail(command, "CR0.CD changed");
        }
        uint64_t found = 0;
        if (status == 3 && last_sequence_def_type(machine.log, found) &&
            def_type(machine) != found) {
            fail(command, "MTRRdefType not as the failing sequence found it");
        }
    }
    return 0;
}
