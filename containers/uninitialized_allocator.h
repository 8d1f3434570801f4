// An allocator for vectors of plain records that are written in place after the vector is
// sized: resizing leaves the new elements unset instead of zeroing them, so that a vector kept
// at its capacity costs nothing to size and each record is written once.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace polyglow {

template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };

  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

  /// Default-initialised, not value-initialised: a plain record is left as the memory was.
  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

}  // namespace polyglow
