// std::bit_cast for the web build alone. Debian 12's emscripten ships
// libc++ 13, whose <bit> lacks it; the toolchain force-includes this header
// into every source of that build (web/toolchain.cmake), and the native build
// never sees it. It is the library's own definition, on the compiler's
// builtin, and steps aside once the library has one.
#pragma once

#include <bit>
#include <type_traits>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>);
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
