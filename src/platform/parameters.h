// The program's parameters: its command tail, split into maximal runs of
// characters above 20h.
#pragma once

#include "platform/types.h"

int16_t param_count();
// The n-th parameter, from 1. False when it is longer than the text holds:
// the text then has its first characters only, which must not run.
bool param_text(int16_t n, CommandText& text);
