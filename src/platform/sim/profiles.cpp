// STUB: replaced by the machine profiles.
#include "platform/sim/machine.h"

const std::vector<SimProfile>& sim_profiles() {
    static const std::vector<SimProfile> profiles = {{"natoma", "Natoma (82441FX) board"}};
    return profiles;
}
bool sim_profile_exists(const std::string& name) { return name == "natoma"; }
