#include "platform/object.h"

#include <gtest/gtest.h>

using namespace polyglow;

namespace {

class Apple final : public Object {};
class Pear final : public Object {};

// Notes its own end, to see a release that drops the last count.
class Watched final : public Object {
 public:
  explicit Watched(bool* gone) : gone_(gone) {}
  ~Watched() override { *gone_ = true; }

 private:
  bool* gone_;
};

TEST(ObjectCast, GivesTheObjectOnlyForItsExactClass) {
  Ref<Object> apple = MakeRef<Apple>();
  Ref<Object> pear = MakeRef<Pear>();
  EXPECT_EQ(ObjectCast<Apple>(apple.get()), apple.get());
  EXPECT_EQ(ObjectCast<Apple>(pear.get()), nullptr);
  EXPECT_EQ(ObjectCast<Apple>(nullptr), nullptr);
  // No count is taken or given back.
  EXPECT_EQ(apple->RefCount(), 1);
}

// RefCast hands the count over: the object is held exactly as often as before, by the result
// instead of the source. A mismatch gives null and releases the object as the source's end
// would.
TEST(RefCast, MovesTheCountOrReleasesTheObject) {
  Ref<Apple> kept = MakeRef<Apple>();
  Ref<Object> source = kept;
  ASSERT_EQ(kept->RefCount(), 2);
  Ref<Apple> cast = RefCast<Apple>(std::move(source));
  EXPECT_EQ(cast.get(), kept.get());
  EXPECT_EQ(source.get(), nullptr);
  EXPECT_EQ(kept->RefCount(), 2);

  bool gone = false;
  Ref<Apple> none = RefCast<Apple>(MakeRef<Watched>(&gone));
  EXPECT_EQ(none.get(), nullptr);
  EXPECT_TRUE(gone);
  EXPECT_EQ(RefCast<Apple>(Ref<Object>()).get(), nullptr);
}

}  // namespace
