// The four colours of graphics mode 1 with the palette that the program
// sets (black, light cyan, light magenta, white), written out for the tests
// and benchmarks rather than taken from the screen under test.
#pragma once

#include <cstdint>

namespace mirquand::test {

inline constexpr uint8_t kModeOneColours[4][3] = {
    {0x00, 0x00, 0x00}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}};

}  // namespace mirquand::test
