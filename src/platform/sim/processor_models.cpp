// STUB: replaced by the processor models.
#include "platform/sim/machine.h"

const std::vector<SimProcessorModel>& sim_processor_models() {
    static const std::vector<SimProcessorModel> models = {{"ppro", "Intel Pentium Pro"}};
    return models;
}
bool sim_processor_exists(const std::string& name) { return name == "ppro"; }
void sim_reset_processor(SimMachine&) {}
SimFault sim_cpuid(SimMachine&, uint32_t leaf, CpuidRegisters& regs) {
    if (leaf == 0) {
        regs = {1, 0x756E6547, 0x49656E69, 0x6C65746E};
    } else {
        regs = {0x619, 0, 0xF9FF, 0};
    }
    return SIM_OK;
}
uint16_t sim_flags_after_compare(SimMachine&) { return 0x0046; }
uint16_t sim_flags_after_divide(SimMachine&, uint16_t, uint16_t, uint16_t) { return 0x0012; }
uint8_t sim_port_read(SimMachine&, uint16_t) { return 0xFF; }
void sim_port_write(SimMachine&, uint16_t, uint8_t) {}
bool sim_has_rdmsr(const SimMachine&) { return true; }
bool sim_processor_has_mtrrs(const SimMachine& m) { return m.cpu == "ppro"; }
