# Whether std::atomic's operations link without a library: on some CPUs
# (64-bit RISC-V among them) GCC calls libatomic for the exchange of a
# byte, and then every target links it. A check of what links, not a list
# of CPUs.
include(CheckCXXSourceCompiles)
set(mirquand_atomics_probe "
#include <atomic>
#include <cstdint>
std::atomic<bool> flag{false};
std::atomic<int32_t> small{0};
std::atomic<unsigned long> counter{0};
int main() {
  bool was = flag.exchange(true);
  int32_t expected = 0;
  small.compare_exchange_strong(expected, 1);
  return static_cast<int>(was) + static_cast<int>(++counter);
}
")
check_cxx_source_compiles("${mirquand_atomics_probe}" MIRQUAND_ATOMICS_WITHOUT_LIBRARY)
if(NOT MIRQUAND_ATOMICS_WITHOUT_LIBRARY)
  set(CMAKE_REQUIRED_LIBRARIES atomic)
  check_cxx_source_compiles("${mirquand_atomics_probe}" MIRQUAND_ATOMICS_WITH_LIBATOMIC)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(NOT MIRQUAND_ATOMICS_WITH_LIBATOMIC)
    message(FATAL_ERROR "std::atomic does not link, not even with libatomic: install the compiler's libatomic")
  endif()
  link_libraries(atomic)
endif()
