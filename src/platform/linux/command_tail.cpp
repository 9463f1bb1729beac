/*
 * Splits the arguments into parameters and keeps the list that the program then counts and fetches
 * by number. The list must be configured before the program asks for it; until then the count is
 * 0.
 */
#include "platform/linux/command_tail.h"

#include "platform/parameters.h"

namespace {
std::vector<std::string> run_parameters;
} // namespace

std::vector<std::string> command_tail_parameters(const std::vector<std::string>& args) {
    std::vector<std::string> parameters;
    for (const std::string& arg : args) {
        size_t i = 0;
        while (i < arg.size()) {
            // Without the unsigned cast, bytes from 80h up would be negative where char is signed
            // and would split a word.
            while (i < arg.size() && static_cast<unsigned char>(arg[i]) <= 0x20) {
                ++i;
            }
            size_t start = i;
            while (i < arg.size() && static_cast<unsigned char>(arg[i]) > 0x20) {
                ++i;
            }
            if (i > start) {
                parameters.push_back(arg.substr(start, i - start));
            }
        }
    }
    return parameters;
}

bool command_tail(const std::vector<std::string>& args, std::vector<std::string>& parameters,
                  std::string& error) {
    // The split builds a list of its own, so args is fully read before parameters is replaced,
    // even when both are the same vector.
    parameters = command_tail_parameters(args);
    if (parameters.size() > MAX_PARAMETERS) {
        error = std::to_string(parameters.size()) + " commands given; at most " +
                std::to_string(MAX_PARAMETERS) + " can be counted";
        parameters.clear();
        return false;
    }
    return true;
}

void linux_parameters_configure(const std::vector<std::string>& parameters) {
    run_parameters = parameters;
}

int16_t param_count() {
    // The cast keeps the count only for a list within MAX_PARAMETERS, which command_tail enforces.
    return static_cast<int16_t>(run_parameters.size());
}

bool param_text(int16_t n, CommandText& text) {
    text.length = 0;
    // Numbers start at 1; one outside the list gives an empty text and still true, since false
    // means only that the text was cut to its capacity.
    if (n < 1 || static_cast<size_t>(n) > run_parameters.size()) {
        return true;
    }
    const std::string& p = run_parameters[static_cast<size_t>(n - 1)];
    const size_t capacity = sizeof text.chars;
    text_append(text, p.data(), static_cast<uint16_t>(p.size() > capacity ? capacity : p.size()));
    return p.size() <= capacity;
}
