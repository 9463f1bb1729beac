// memtap --type-of=ADDR[,SIZE]: the memory type that the MTRRs give each
// part of a range, and which rule decided it. The registers are read
// through the core's guarded reads, so any machine the core runs on can
// answer; the rest is worked out from the copy.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "mtrr/memory_type_rules.h"
#include "platform/linux/runner.h"

struct TypeOfQuery {
    uint64_t address;
    uint64_t size; // 0: the whole part that contains the address
};

// ADDR[,SIZE] in the region command's notation (hexadecimal, or decimal
// with K, M or G), 64 bits wide. Gives false and a message when a value
// does not convert.
bool parse_type_of_query(const std::string& text, TypeOfQuery& query, std::string& error);

// The parts of one query, in order: each part of the range (without a size:
// the whole part around the address), its start and end within the range.
// Gives false and a message when the range goes beyond the physical address
// width.
bool type_of_parts(const MtrrRegisters& registers, const TypeOfQuery& query,
                   std::vector<MemoryTypePart>& parts, std::string& error);
// The answer's lines for one query: "BBBBBBBB..EEEEEEEE: TT  decided-by".
// Gives false and a message when the range goes beyond the physical
// address width.
bool type_of_lines(const MtrrRegisters& registers, const TypeOfQuery& query, std::string& lines,
                   std::string& error);
// The closing lines where the page attribute table holds a write-combining
// entry, or "".
std::string page_attribute_note(const MtrrRegisters& registers);

// Reads the registers of `machine` inside the program, the processor
// checked as for every run; gives the program's status.
RunResult type_of_registers(SimMachine& machine, const RunRequest& request,
                            MtrrRegisters& registers);

struct TypeOfResult {
    RunResult run;      // the program's status (an error of the core: its number)
    std::string answer; // the lines, when every query could be answered
    std::string error;  // a query beyond the address width
};
// Reads the registers of `machine` inside the program (the processor
// checked as for every run) and answers each query (as parse_type_of_query
// takes them; the caller has checked that they convert).
TypeOfResult type_of_run(SimMachine& machine, const RunRequest& request,
                         const std::vector<std::string>& queries);

// The request for a run that draws no screen: the core's messages go to
// standard error, and it reads no input.
RunRequest quiet_request(const RunRequest& request);

// The memtap command's --type-of: the core's messages on standard error,
// the answer on standard output; status 64 for a query beyond the address
// width, 74 when standard output cannot be written.
RunResult answer_type_of(SimMachine& machine, const RunRequest& request,
                         const std::vector<std::string>& queries);
