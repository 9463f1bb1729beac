// The help page, in German and English.
#pragma once

void show_help();
