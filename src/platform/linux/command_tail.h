// The commands given as arguments, as DOS hands a program its parameters:
// the command tail split into maximal runs of characters above 20h. The
// program reads them through platform/parameters.h.
#pragma once

#include <string>
#include <vector>

// The parameter count is a signed 16-bit number in the program, on DOS as
// here: more parameters than this cannot be counted.
const size_t MAX_PARAMETERS = 32767;

// Every argument split at blanks and control characters (bytes up to 20h);
// empty runs vanish, so an empty argument gives no parameter.
std::vector<std::string> command_tail_parameters(const std::vector<std::string>& args);

// The parameters of `args` (which `parameters` may be), or false and a
// message when there are more than MAX_PARAMETERS of them.
bool command_tail(const std::vector<std::string>& args, std::vector<std::string>& parameters,
                  std::string& error);

// The parameters the next run's param_count and param_text give.
void linux_parameters_configure(const std::vector<std::string>& parameters);
