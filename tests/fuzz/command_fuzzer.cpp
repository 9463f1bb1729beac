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
#include <string>
#include <vector>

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
    auto it = m.msrs.find(0x2FF);
    return it == m.msrs.end() ? 0 : it->second;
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SimMachine machine = reset_machine();
    machine.log.reserve(4096);
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    int commands = 0;
    while (start <= input.size() && commands < 16) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) {
            end = input.size();
        }
        std::string command = input.substr(start, end - start);
        start = end + 1;
        ++commands;
        // A parameter is a run of characters above blank; interactive lines may
        // hold blanks. Both go through the same loop.
        bool as_parameter = !command.empty() && command.find(' ') == std::string::npos &&
                            static_cast<unsigned char>(command[0]) > ' ';
        SimMachine before = machine;
        machine.log.clear();
        RunSetup setup;
        if (as_parameter) {
            setup.params = {command};
        } else {
            setup.input = command + "\n";
        }
        Outcome outcome = run(machine, setup);
        if (outcome.result.crashed) {
            fail(command, outcome.result.crash_message);
        }
        int status = outcome.result.status;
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
        if (status == 3 && last_sequence_def_type(outcome.log, found) &&
            def_type(machine) != found) {
            fail(command, "MTRRdefType not as the failing sequence found it");
        }
    }
    return 0;
}
