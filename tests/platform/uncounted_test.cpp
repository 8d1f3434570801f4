// A program that links the platform layer but not the counting allocator keeps the standard
// operator new: the memory figure then counts nothing, though the drawing code, and with it the
// figure's counters, is linked in.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core.h"
#include "platform/graphics.h"

TEST(MemoryFigure, WithoutTheCountingAllocatorNothingIsCounted) {
  // Pulls in graphics.cpp, which reaches the figure's counters through its uncounted scopes.
  EXPECT_FALSE(platform::GraphicsOpen());
  // GoogleTest has allocated plenty before this runs; none of it, nor these, may count.
  const auto bytes = std::make_unique<char[]>(1000);
  std::vector<int> numbers(500, 1);
  EXPECT_EQ(platform::MemoryFigure(), 0);
  EXPECT_EQ(platform::AllocationCount(), 0);
}
