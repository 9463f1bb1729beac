// STUB
#include "cpu/identify.h"
ProcessorInfo processor_info;
ProcessorInfo working_info;
void identify_processor(ProcessorInfo& info) {
    text_assign(info.vendor_code, "INT"); text_assign(info.name, "PPro");
    info.family = 6; info.model = 1; info.stepping = 9;
}
bool identify_with_cpuid() { return true; }
bool probe_ibm() { return false; }
bool probe_cyrix() { return false; }
void reset_processor_identification() { working_info = ProcessorInfo(); }
