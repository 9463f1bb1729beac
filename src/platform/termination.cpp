// The ending's policy, written once for every platform.
#include "platform/termination.h"

#include "platform/break_request.h"
#include "platform/dos_services.h"

namespace {

ExitHandler exit_handler_slot;
// Set once terminate has begun: a break request is not acted on any more,
// so that it neither cuts the exit handler short nor changes the status.
bool terminating;

} // namespace

void install_exit_handler(ExitHandler handler) {
    exit_handler_slot = handler;
}

void terminate(uint8_t status) {
    terminating = true;
    ExitHandler handler = exit_handler_slot;
    exit_handler_slot = nullptr; // a terminate from inside the handler ends at once
    if (handler != nullptr) {
        handler();
    }
    end_process(status);
}

bool break_requested() {
    // The end is asked even while the run ends: on DOS asking takes a break
    // key out of the keyboard buffer, so that neither DOS nor the shell acts
    // on it afterwards.
    bool pending = break_pending();
    return pending && !terminating;
}

void termination_reset() {
    exit_handler_slot = nullptr;
    terminating = false;
}
