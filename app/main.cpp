// polyglow: 301 glowing squares drifting over a grid, lit white while they touch. Space pauses
// them, Escape ends it.
#include <cstddef>
#include <span>

#include "app/demo.h"
#include "platform/core.h"

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  return demo::Main(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
}
