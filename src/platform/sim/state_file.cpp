// STUB: replaced by the state file.
#include "platform/sim/machine.h"
