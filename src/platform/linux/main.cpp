// STUB: replaced by the memtap command and its options.
#include "platform/linux/runner.h"
int main() { return 0; }
