// Switches callgrind's collection on or off around a timed frame, so that a profile taken with
// --collect-atstart=no holds the timed frames alone. Without valgrind's headers it does nothing.
#pragma once

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define POLYGLOW_COLLECT() CALLGRIND_TOGGLE_COLLECT
#else
#define POLYGLOW_COLLECT()
#endif
