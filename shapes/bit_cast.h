// std::bit_cast, and the compiler's own form of it where the standard library has none yet
// (libc++ before version 14, as Emscripten ships it): a float's bits are part of the answers.

#pragma once

#include <bit>

namespace polyglow::shapes {

template <class To, class From>
constexpr To BitCast(const From& from) noexcept {
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(from);
#else
  return __builtin_bit_cast(To, from);
#endif
}

}  // namespace polyglow::shapes
