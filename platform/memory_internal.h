// Leaving the libraries' allocations out of the memory figure. Private to the platform layer.
#pragma once

namespace platform::detail {

/// While one lives, allocations on its thread are not counted (and their releases subtract
/// nothing). The platform layer puts one around its calls into SDL: the GL driver and its shader
/// compiler allocate megabytes through operator new, and the figure is meant to show the
/// program's own objects, texts and arrays.
class UncountedScope {
 public:
  UncountedScope() noexcept;
  ~UncountedScope();
  UncountedScope(const UncountedScope&) = delete;
  UncountedScope& operator=(const UncountedScope&) = delete;
};

}  // namespace platform::detail
