// STUB: replaced by the MSR model.
#include "platform/sim/machine.h"

void sim_reset_msrs(SimMachine& m) { m.msrs.clear(); }
SimFault sim_msr_read(SimMachine& m, uint32_t index, uint32_t& low, uint32_t& high) {
    auto it = m.msrs.find(index);
    if (it == m.msrs.end()) return SIM_GP;
    low = static_cast<uint32_t>(it->second);
    high = static_cast<uint32_t>(it->second >> 32);
    return SIM_OK;
}
SimFault sim_msr_write(SimMachine& m, uint32_t index, uint32_t low, uint32_t high) {
    auto it = m.msrs.find(index);
    if (it == m.msrs.end()) return SIM_GP;
    it->second = (static_cast<uint64_t>(high) << 32) | low;
    return SIM_OK;
}
