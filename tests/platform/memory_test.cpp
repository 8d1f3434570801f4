// The memory figure follows every allocation made through operator new, whichever form the
// program uses, and falls back when the memory is released.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core.h"
#include "tests/sanitizers.h"

namespace {

// Keeps the compiler from pairing a new with its delete and removing both.
void Escape(void* p) { asm volatile("" : : "g"(p) : "memory"); }

struct alignas(64) Aligned64 {
  char bytes[64];
};
struct alignas(256) Aligned256 {
  char bytes[300];
};

TEST(MemoryFigure, EveryFormOfNewCountsAndDeleteTakesItBack) {
  struct Form {
    const char* name;
    int64_t size;
    void* (*make)();
    void (*free)(void*);
  };
  const Form forms[] = {
      {"new char[]", 1000, [] { return static_cast<void*>(new char[1000]); },
       [](void* p) { delete[] static_cast<char*>(p); }},
      {"operator new", 4096, [] { return ::operator new(4096); },
       [](void* p) { ::operator delete(p); }},
      {"sized delete", 24, [] { return ::operator new(24); },
       [](void* p) { ::operator delete(p, 24); }},
      {"nothrow", 333, [] { return ::operator new(333, std::nothrow); },
       [](void* p) { ::operator delete(p, std::nothrow); }},
      {"aligned 64", 64, [] { return static_cast<void*>(new Aligned64); },
       [](void* p) { delete static_cast<Aligned64*>(p); }},
      {"aligned 256 array", 3 * 512, [] { return static_cast<void*>(new Aligned256[3]); },
       [](void* p) { delete[] static_cast<Aligned256*>(p); }},
      {"aligned nothrow", 100,
       [] { return ::operator new (100, std::align_val_t{32}, std::nothrow); },
       [](void* p) { ::operator delete (p, std::align_val_t{32}, std::nothrow); }},
      {"zero bytes", 0, [] { return ::operator new(0); }, [](void* p) { ::operator delete(p); }},
  };
  for (const Form& form : forms) {
    const int64_t before = platform::MemoryFigure();
    const int64_t count = platform::AllocationCount();
    void* p = form.make();
    Escape(p);
    ASSERT_NE(p, nullptr) << form.name;
    EXPECT_GE(platform::MemoryFigure() - before, form.size) << form.name;
    EXPECT_GT(platform::AllocationCount(), count) << form.name;
    form.free(p);
    EXPECT_EQ(platform::MemoryFigure(), before) << form.name;
  }
}

TEST(MemoryFigure, AlignedAllocationsKeepTheirAlignment) {
  std::vector<std::unique_ptr<Aligned256>> blocks;
  for (int i = 0; i < 16; ++i) {
    blocks.push_back(std::make_unique<Aligned256>());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks.back().get()) % 256, 0u);
  }
  for (int i = 0; i < 16; ++i) {
    void* p = ::operator new(8);
    Escape(p);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u);
    ::operator delete(p);
  }
}

TEST(MemoryFigure, CountsContainersAndTexts) {
  const int64_t before = platform::MemoryFigure();
  {
    std::vector<int32_t> array(10000);
    std::u16string text(5000, u'x');
    Escape(array.data());
    Escape(text.data());
    EXPECT_GE(platform::MemoryFigure() - before, 40000 + 10000);
  }
  EXPECT_EQ(platform::MemoryFigure(), before);
}

TEST(MemoryFigure, AFailedAllocationCountsNothing) {
  // Too large for any header in front of it: refused before malloc is asked.
  volatile std::size_t huge = SIZE_MAX - 8;
  const int64_t before = platform::MemoryFigure();
  void* p = ::operator new(huge, std::nothrow);
  EXPECT_EQ(p, nullptr);
  EXPECT_THROW(Escape(::operator new(huge)), std::bad_alloc);
  EXPECT_EQ(platform::MemoryFigure(), before);
}

constexpr bool OWN_MALLOC = tests::ADDRESS_SANITIZER || tests::THREAD_SANITIZER;

std::string FirstLineOf(const char* path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The process's anonymous memory in large pages, in KiB; -1 where the system does not say.
int64_t LargePageKiB() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    std::istringstream fields(line);
    std::string name;
    int64_t kib = 0;
    if (fields >> name >> kib && name == "AnonHugePages:") return kib;
  }
  return -1;
}

// A heap grown by many small blocks, as a large crowd grows it, comes in large pages wherever
// the system hands them out on request and at once (transparent huge pages enabled, and
// compaction allowed at the fault, for memory advised so).
TEST(LargePages, AHeapGrownBySmallBlocksComesInLargePages) {
  if (OWN_MALLOC) GTEST_SKIP() << "the sanitizer's allocator replaces malloc's heap";
  const std::string enabled = FirstLineOf("/sys/kernel/mm/transparent_hugepage/enabled");
  const std::string defrag = FirstLineOf("/sys/kernel/mm/transparent_hugepage/defrag");
  if (enabled.find("[never]") != std::string::npos || enabled.empty() ||
      defrag.find("[never]") != std::string::npos || defrag.find("[defer]") != std::string::npos ||
      LargePageKiB() < 0) {
    GTEST_SKIP() << "large pages on request: enabled " << enabled << ", defrag " << defrag;
  }
  const int64_t before = LargePageKiB();
  // 64 MiB in blocks the size of a shape, each written, as a crowd's construction writes them.
  std::vector<std::unique_ptr<char[]>> blocks;
  blocks.reserve(262144);
  for (int k = 0; k < 262144; ++k) {
    blocks.emplace_back(new char[240]);
    std::memset(blocks.back().get(), k, 240);
  }
  EXPECT_GE(LargePageKiB() - before, 2048) << "enabled " << enabled << ", defrag " << defrag;
}

}  // namespace
