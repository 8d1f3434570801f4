// The shared generator: its states and values follow the minimal-standard recurrence exactly,
// since the demo's crowd and drift are drawn from it and two runs must draw the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/core.h"

namespace {

// The recurrence written the plain way, with a 64-bit product: the generator's Schrage
// arithmetic must agree with it for every state.
struct ReferenceGenerator {
  int64_t state = 4660;
  int64_t Next() {
    state = state * 48271 % 2147483647;
    return state;
  }
  double Value() {
    const int64_t s1 = Next();
    const int64_t s2 = Next();
    return (static_cast<double>(s1 & 0x1FFFFFFC) +
            static_cast<double>(s2 & 0x1FFFFFF8) / 134217728.0) /
           536870912.0;
  }
};

TEST(Random, FirstStatesFromTheSeed) {
  // 4660 is the seed, not an output: the first value is made from the two states after it.
  platform::Random random;
  EXPECT_EQ(random.State(), 4660);
  const double first = random.Value();
  EXPECT_EQ(random.State(), 539475828);
  EXPECT_EQ(first, (224942860.0 + (539475828 & 0x1FFFFFF8) / 134217728.0) / 536870912.0);
  random.Value();
  EXPECT_EQ(random.State(), 1951098782);
}

TEST(Random, FollowsTheRecurrenceForAMillionValues) {
  platform::Random random;
  ReferenceGenerator reference;
  for (int i = 0; i < 1000000; ++i) {
    const double expected = reference.Value();
    const double value = random.Value();
    ASSERT_EQ(value, expected) << "value " << i;
    ASSERT_EQ(random.State(), reference.state) << "value " << i;
    ASSERT_GE(value, 0.0);
    ASSERT_LT(value, 1.0);
  }
}

TEST(Random, SchrageStepAtTheExtremeStates) {
  // The largest state and the states next to a multiple of q = 44488 are where the two
  // Schrage terms come closest to overflowing or to a negative difference.
  for (int64_t start : {int64_t{1}, int64_t{44487}, int64_t{44488}, int64_t{44489},
                        int64_t{2147483646}, int64_t{2147483646 - 44488}}) {
    platform::Random random(static_cast<int32_t>(start));
    ReferenceGenerator reference{start};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(random.Value(), reference.Value()) << "from state " << start;
      EXPECT_EQ(random.State(), reference.state) << "from state " << start;
    }
  }
}

TEST(Random, FloatIsTheLowerBoundPlusValueTimesSpan) {
  struct Case {
    double a, b;
  };
  const Case cases[] = {{360, 0}, {0, 360}, {1024, 0}, {2, 0}, {-5, 5}, {5, -5}, {3, 3}};
  for (const Case& c : cases) {
    platform::Random random;
    ReferenceGenerator reference;
    const double low = std::min(c.a, c.b), high = std::max(c.a, c.b);
    for (int i = 0; i < 10000; ++i) {
      const double value = random.Float(c.a, c.b);
      ASSERT_EQ(value, low + reference.Value() * (high - low)) << c.a << ", " << c.b;
      ASSERT_GE(value, low);
      if (high > low) {
        ASSERT_LT(value, high) << c.a << ", " << c.b;
      }
    }
  }
}

TEST(Random, IntCoversItsRangeBothEndsIncluded) {
  struct Case {
    int32_t a, b;
  };
  const Case cases[] = {
      {-14540254, -1},     // the demo's colours
      {0, 3},              // every value must appear
      {3, 0},              // reversed bounds draw the same range
      {7, 7},              // one value
      {INT_MIN, INT_MAX},  // the span does not fit an Int
      {INT_MAX - 1, INT_MAX},
      {INT_MIN, INT_MIN + 1},
  };
  for (const Case& c : cases) {
    platform::Random random;
    ReferenceGenerator reference;
    const int64_t low = std::min(c.a, c.b), high = std::max(c.a, c.b);
    std::set<int64_t> seen;
    for (int i = 0; i < 20000; ++i) {
      const int64_t value = random.Int(c.a, c.b);
      const int64_t expected =
          low + static_cast<int64_t>(reference.Value() * static_cast<double>(high - low + 1));
      ASSERT_EQ(value, expected) << c.a << ", " << c.b;
      ASSERT_GE(value, low);
      ASSERT_LE(value, high);
      if (high - low < 8) seen.insert(value);
    }
    if (high - low < 8) {
      EXPECT_EQ(static_cast<int64_t>(seen.size()), high - low + 1);
    }
  }
}

TEST(Random, TheLargestValueStillTruncatesBelowTheCount) {
  // The largest value the two states can make is 1 - 2^-53; times any count up to 2^32 it must
  // stay below the count, or Int would return b + 1.
  const double largest = (0x1FFFFFFC + 0x1FFFFFF8 / 134217728.0) / 536870912.0;
  EXPECT_EQ(largest, 1.0 - std::ldexp(1.0, -53));
  for (int64_t count :
       {int64_t{3}, int64_t{7}, int64_t{14540254}, int64_t{4294967295}, int64_t{4294967296}}) {
    EXPECT_LT(static_cast<int64_t>(largest * static_cast<double>(count)), count) << count;
  }
}

TEST(Random, SharedGeneratorReplaysAfterReset) {
  platform::ResetSharedRandom();
  std::vector<double> first;
  for (int i = 0; i < 100; ++i) {
    first.push_back(i % 2 ? platform::Rnd(360, 0) : static_cast<double>(platform::Rand(-9, 9)));
  }
  platform::ResetSharedRandom();
  EXPECT_EQ(platform::SharedRandom().State(), platform::Random::INITIAL_STATE);
  for (int i = 0; i < 100; ++i) {
    const double again = i % 2 ? platform::Rnd(360, 0) : static_cast<double>(platform::Rand(-9, 9));
    ASSERT_EQ(again, first[static_cast<size_t>(i)]) << "draw " << i;
  }
}

TEST(Clock, RunsForwardInMilliseconds) {
  const int32_t start = platform::Millisecs();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
  while (std::chrono::steady_clock::now() < until) {
  }
  // Unsigned subtraction, as callers do it, so a wrap between the readings does no harm.
  const int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(platform::Millisecs()) -
                                               static_cast<uint32_t>(start));
  EXPECT_GE(elapsed, 30);
  EXPECT_LT(elapsed, 1000);
}

}  // namespace
