// Until the program exists: a small demonstration of the numeric model.
#include <cstdio>

#include "runtime/numeric.h"

int main() {
  using namespace mirquand;
  InitNumerics();
  Single start{0xC04A3D71}, limit{0x404A3D71}, step{0x3C97A249};
  Single s = start;
  int k = 0;
  while (!GreaterOrEqual(Widen(s), Widen(limit))) {
    s = RoundToSingle(Add(Widen(s), Widen(step)));
    ++k;
  }
  std::printf("grid: s(%d) = 0x%08X is the first value at or above 3.16\n", k, s.bits);
  Single count = CountedLoop(Single{0x3F800000}, Single{0x4B189680}, Single{0x3F800000});
  std::printf("pause: the counter ends at 0x%08X\n", count.bits);
  return 0;
}
