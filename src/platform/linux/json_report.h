// memtap --json: what the status screen shows (the processor, its MTRRs,
// the chipset switches, the frame buffer) and the memory type each variable
// range and the frame buffer really get, as one JSON object for scripts and
// for tools that gather the same facts from many machines. The machine is
// read in one run of the program, through the functions that draw the
// screen and answer --type-of; only the writing is this file's. The fields
// are described in the man page and held by docs/memtap.schema.json.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/host/host_run.h"
#include "platform/linux/runner.h"

using JsonValue = nlohmann::ordered_json;

struct JsonReport {
    RunResult run;   // the program's status: the report is there only after 0
    JsonValue value; // the object, or with --type-of the array of its parts
};

// Reads `machine` inside the program, drawing nothing (the core's messages
// go to standard error), and builds the object; with `type_of` queries (as
// parse_type_of_query takes them) the array of every query's parts. A query
// beyond the physical address width: its message on standard error and
// status 64.
JsonReport json_report_run(SimMachine& machine, const RunRequest& request,
                           const std::vector<std::string>& type_of);

// --host: the object's "differences", each processor register whose meaning
// differs from processor 0's.
void json_add_differences(JsonValue& report, const std::vector<HostDifference>& differences);

// The value on standard output, on lines of its own. Gives 0, or 74 with a
// message on standard error when it cannot be written.
int json_write(const JsonValue& value);
