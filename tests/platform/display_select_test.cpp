// MIRQUAND_DISPLAY: which device each setting opens, and the note on an
// unknown one.
#include "platform/display_select.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/memory_display.h"

namespace mirquand {
namespace {

// Everything written to fd 2 while f runs.
template <class F>
std::string CaptureStandardError(F f) {
  // A failed pipe returns a text that no test here expects, so it shows up as a failed check.
  // Nothing reads the pipe until f has returned, so f must write less than the pipe can hold, or
  // it would block.
  int ends[2];
  if (pipe(ends) != 0) return "pipe failed";
  int saved = dup(2);
  dup2(ends[1], 2);
  // Descriptor 2 is now the only write end left. Putting the saved one back closes it, and the
  // read loop below then meets end of file instead of waiting for ever.
  close(ends[1]);
  f();
  dup2(saved, 2);
  close(saved);
  std::string out;
  char buffer[1024];
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  close(ends[0]);
  return out;
}

TEST(DisplaySelectTest, NoneIsTheMemoryDevice) {
  std::string note = CaptureStandardError([] {
    std::unique_ptr<DisplayDevice> device = OpenDisplayDevice("none");
    // A fatal check leaves only the lambda, so standard error is still put back. The cast also
    // gives null for a null device.
    ASSERT_NE(dynamic_cast<MemoryDisplay*>(device.get()), nullptr);
    EXPECT_TRUE(device->OffersColourGraphics());
    TextScreenState state = device->StartupState();
    EXPECT_EQ(state.columns, 80);
    EXPECT_EQ(state.rows, 25);
    EXPECT_EQ(state.cursorRow, 1);
    EXPECT_EQ(state.cursorColumn, 1);
  });
  EXPECT_EQ(note, "");
}

TEST(DisplaySelectTest, AutoUnsetAndEmptyOpenADeviceQuietly) {
  for (const char* setting : {static_cast<const char*>(nullptr), "", "auto"}) {
    std::string note = CaptureStandardError([&] { EXPECT_NE(OpenDisplayDevice(setting), nullptr); });
    EXPECT_EQ(note, "") << (setting ? setting : "(unset)");
  }
}

TEST(DisplaySelectTest, UnknownSettingIsNamedThenAuto) {
  std::unique_ptr<DisplayDevice> device;
  std::string note = CaptureStandardError([&] { device = OpenDisplayDevice("vga"); });
  EXPECT_NE(device, nullptr);
  EXPECT_NE(note.find("vga"), std::string::npos) << note;
  EXPECT_NE(note.find("auto"), std::string::npos) << note;
  EXPECT_NE(note.find("none"), std::string::npos) << note;
  EXPECT_EQ(note.back(), '\n');
  // The first newline is also the last character, so there can be no second one.
  EXPECT_EQ(note.find('\n'), note.size() - 1);  // one line
}

TEST(DisplaySelectTest, MemoryDeviceSimulatesAMonochromeAdapter) {
  MemoryDisplay device(TextScreenState{40, 25, 25, 3}, false);
  EXPECT_FALSE(device.OffersColourGraphics());
  EXPECT_EQ(device.StartupState().columns, 40);
  EXPECT_EQ(device.StartupState().cursorRow, 25);
}

}  // namespace
}  // namespace mirquand
