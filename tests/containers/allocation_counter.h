// Counts the allocations of this test binary: it replaces the global operator new.
#pragma once

#include <cstdint>

namespace table_test {
int64_t Allocations();
}
