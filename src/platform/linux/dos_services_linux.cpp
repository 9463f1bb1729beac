// The DOS services on Linux: the country from the locale, standard
// output's handle entry from the console's setup, and the end of a run
// (back to the runner).
#include "platform/dos_services.h"

#include <cstdlib>

#include "platform/linux/command_tail.h"
#include "platform/linux/linux_console.h"
#include "platform/linux/linux_services.h"
#include "platform/linux/runner.h"
#include "platform/termination.h"

namespace {
int16_t country_code = 1;

struct CountryOfTerritory {
    const char* territory;
    int16_t code;
};
// International telephone codes, which DOS uses as country codes.
const CountryOfTerritory COUNTRIES[] = {
    {"US", 1},   {"CA", 2},   {"RU", 7},   {"EG", 20},  {"ZA", 27},  {"GR", 30},  {"NL", 31},
    {"BE", 32},  {"FR", 33},  {"ES", 34},  {"PT", 351}, {"LU", 352}, {"IE", 353}, {"IS", 354},
    {"FI", 358}, {"HU", 36},  {"IT", 39},  {"RO", 40},  {"CH", 41},  {"CZ", 42},  {"SK", 421},
    {"AT", 43},  {"GB", 44},  {"DK", 45},  {"SE", 46},  {"NO", 47},  {"PL", 48},  {"DE", 49},
    {"LI", 41},  {"MX", 52},  {"BR", 55},  {"AR", 54},  {"AU", 61},  {"NZ", 64},  {"JP", 81},
    {"KR", 82},  {"CN", 86},  {"TR", 90},  {"IN", 91},  {"IL", 972}, {"TW", 886}, {"HK", 852},
    {"SG", 65},  {"SI", 386}, {"HR", 385}, {"UA", 380}, {"BG", 359}, {"LT", 370}, {"LV", 371},
    {"EE", 372},
};
} // namespace

void linux_services_configure(const std::vector<std::string>& params, int16_t country) {
    linux_parameters_configure(params);
    country_code = country;
    linux_break_clear();
    termination_reset();
}

int16_t country_from_locale_name(const std::string& locale) {
    // language[_TERRITORY][.codeset][@modifier]
    size_t underscore = locale.find('_');
    if (underscore == std::string::npos || locale.size() < underscore + 3) {
        return 1;
    }
    std::string territory = locale.substr(underscore + 1, 2);
    for (const CountryOfTerritory& c : COUNTRIES) {
        if (territory == c.territory) {
            return c.code;
        }
    }
    return 1;
}

int16_t country_from_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != 0) {
            return country_from_locale_name(value);
        }
    }
    return 1;
}

int16_t dos_country_code() {
    return country_code;
}

// DOS gives the console entry 1; a redirection puts another file there.
uint8_t stdout_handle_entry() {
    return linux_console_redirected() ? 3 : 1;
}

void end_process(uint8_t status) {
    linux_end_run(status);
}
