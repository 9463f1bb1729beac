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

// The message for a query whose range goes beyond the physical address
// width.
std::string type_of_width_error(const TypeOfQuery& query, const MtrrRegisters& registers);

// The closing lines where the page attribute table holds a write-combining
// entry, or "".
std::string page_attribute_note(const MtrrRegisters& registers);

struct TypeOfResult {
    RunResult run;       // the program's status (an error of the core: its number)
    std::string answer;  // the lines, when every query could be answered
    std::string error;   // a query beyond the address width
    std::string message; // the core's own message, when it ended the run
};
// Reads the registers of the request's end inside the program (the
// processor checked as for every run) and answers each query with the T
// command's lines (mtrr/type_lines.h), in English.
TypeOfResult type_of_run(const RunRequest& request, const std::vector<TypeOfQuery>& queries);

// The memtap command's --type-of: the core's messages on standard error,
// the answer on standard output; status 64 for a query beyond the address
// width, 74 when standard output cannot be written.
RunResult answer_type_of(const RunRequest& request, const std::vector<TypeOfQuery>& queries);
