// memtap --json: what the status screen shows (the processor, its MTRRs,
// the chipset switches, the frame buffer) and the memory type each variable
// range and the frame buffer really get, as one JSON object for scripts and
// for tools that gather the same facts from many machines. The machine is
// read in one run of the program, through the functions that draw the
// screen and answer --type-of; only the writing is this file's. The fields
// are described in the man page and held by docs/memtap.schema.json.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mtrr/memory_type_rules.h"
#include "platform/host/host_run.h"
#include "platform/linux/runner.h"
#include "platform/linux/type_of.h"

struct MachineReading; // what the run read, in plain records

struct JsonReport {
    RunResult run; // the program's status: the report is there only after 0
    std::shared_ptr<const MachineReading> reading; // without --type-of
    std::vector<MemoryTypePart> parts;             // with --type-of: every query's
};

// Reads the request's end inside the program, drawing nothing (the core's
// message, when it ends the run, goes to standard error); with `type_of`
// queries the parts of each. A query beyond the physical address width:
// its message on standard error and status 64.
JsonReport json_report_run(const RunRequest& request, const std::vector<TypeOfQuery>& type_of);

// The report's text: the object, with `differences` (--host: each processor
// register whose meaning differs from processor 0's) where given; with
// --type-of the array of the parts.
std::string json_text(const JsonReport& report,
                      const std::vector<HostDifference>* differences = nullptr);
