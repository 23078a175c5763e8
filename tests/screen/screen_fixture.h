// A fresh screen on a memory display, on the engine a test chooses. The tests
// set up the states they start from on the screen's record itself.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "memory/memory_display.h"
#include "screen/screen.h"
#include "screen/screen_record.h"
#include "tests/numeric/error_of.h"
#include "tests/numeric/single_bits.h"

namespace mirquand {

using test::FloatOf;
using test::SingleOf;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { StartOn(true); }

  void StartOn(bool useCoprocessor) {
    SelectNumericEngine(useCoprocessor);
    InitNumerics();
    ResetScreen();
    ASSERT_TRUE(AttachDisplay(device, 80, 25));
  }

  // Mode 1, as the program enters it.
  void EnterGraphics() {
    ClearScreen();
    SetScreenMode(1);
  }

  static int CountSetPixels() {
    int n = 0;
    for (uint8_t a : Screen().pixels.attributes) n += a != 0;
    return n;
  }

  MemoryDisplay device;
};

}  // namespace mirquand
