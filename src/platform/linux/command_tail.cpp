#include "platform/linux/command_tail.h"

std::vector<std::string> command_tail_parameters(const std::vector<std::string>& args) {
    std::vector<std::string> parameters;
    for (const std::string& arg : args) {
        size_t i = 0;
        while (i < arg.size()) {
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
    parameters = command_tail_parameters(args);
    if (parameters.size() > MAX_PARAMETERS) {
        error = std::to_string(parameters.size()) + " commands given; at most " +
                std::to_string(MAX_PARAMETERS) + " can be counted";
        parameters.clear();
        return false;
    }
    return true;
}
