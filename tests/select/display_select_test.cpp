// MIRQUAND_DISPLAY: which device each setting opens, and the note on an
// unknown one.
#include "select/display_select.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "memory/memory_display.h"
#include "select/display_module.h"
#include "tests/support/test_files.h"

namespace mirquand {
namespace {

// The device modules (the terminal's, the window's) from the build tree.
const bool kModulesFromTheBuildTree = (SetModuleFolder(MIRQUAND_MODULE_FOLDER), true);

// Everything written to standard error while f runs.
template <class F>
std::string CaptureStandardError(F f) {
  return test::CaptureHandle(2, f);
}

// The run's settings with MIRQUAND_DISPLAY alone (nullptr: unset).
RunSettings Displaying(const char* setting) {
  RunSettings settings;
  if (setting != nullptr) settings.display = setting;
  return settings;
}

TEST(DisplaySelectTest, NoneIsTheMemoryDevice) {
  std::string note = CaptureStandardError([] {
    std::unique_ptr<DisplayDevice> device = OpenDisplayDevice(Displaying("none"));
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

// What OpenDisplayDevice chose in a process of its own that has no
// controlling terminal (a session of its own), whatever the test runs on.
struct ChoiceWithoutTerminal {
  bool opened = false;        // a device at all
  bool memoryDevice = false;  // and it is the memory device
  bool colourGraphics = false;
  std::string note;  // what it wrote to standard error
};

ChoiceWithoutTerminal ChooseWithoutTerminal(const char* setting) {
  ChoiceWithoutTerminal choice;
  int ends[2];
  if (pipe(ends) != 0) return choice;
  pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    setsid();
    std::unique_ptr<DisplayDevice> device;
    std::string note = CaptureStandardError([&] { device = OpenDisplayDevice(Displaying(setting)); });
    int found = (device != nullptr ? 1 : 0) | (dynamic_cast<MemoryDisplay*>(device.get()) != nullptr ? 2 : 0) |
                (device != nullptr && device->OffersColourGraphics() ? 4 : 0);
    ssize_t written = write(ends[1], note.data(), note.size());
    _exit(written == static_cast<ssize_t>(note.size()) ? found : 64);
  }
  close(ends[1]);
  char buffer[1024];
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0) choice.note.append(buffer, static_cast<size_t>(n));
  close(ends[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) >= 64) return choice;
  choice.opened = (WEXITSTATUS(status) & 1) != 0;
  choice.memoryDevice = (WEXITSTATUS(status) & 2) != 0;
  choice.colourGraphics = (WEXITSTATUS(status) & 4) != 0;
  return choice;
}

TEST(DisplaySelectTest, AutoUnsetAndEmptyOpenADeviceQuietly) {
  // Without a terminal to draw on, the best device is the memory device.
  for (const char* setting : {static_cast<const char*>(nullptr), "", "auto"}) {
    ChoiceWithoutTerminal choice = ChooseWithoutTerminal(setting);
    const char* name = setting ? setting : "(unset)";
    EXPECT_TRUE(choice.opened) << name;
    EXPECT_TRUE(choice.memoryDevice) << name;
    EXPECT_TRUE(choice.colourGraphics) << name;
    EXPECT_EQ(choice.note, "") << name;
  }
}

TEST(DisplaySelectTest, TerminalSettingsWithoutATerminalSaySoAndShowNothing) {
  for (const char* setting : {"terminal", "kitty", "iterm2", "sixel", "symbols"}) {
    ChoiceWithoutTerminal choice = ChooseWithoutTerminal(setting);
    EXPECT_TRUE(choice.memoryDevice) << setting;
    EXPECT_TRUE(choice.colourGraphics) << setting;
    ASSERT_FALSE(choice.note.empty()) << setting;
    EXPECT_NE(choice.note.find(std::string("MIRQUAND_DISPLAY=") + setting), std::string::npos) << choice.note;
    EXPECT_EQ(choice.note.find('\n'), choice.note.size() - 1) << choice.note;  // one line
  }
}

TEST(DisplaySelectTest, UnknownSettingIsNamedThenAuto) {
  std::unique_ptr<DisplayDevice> device;
  std::string note = CaptureStandardError([&] { device = OpenDisplayDevice(Displaying("vga")); });
  EXPECT_NE(device, nullptr);
  EXPECT_NE(note.find("vga"), std::string::npos) << note;
  EXPECT_NE(note.find("auto"), std::string::npos) << note;
  EXPECT_NE(note.find("none"), std::string::npos) << note;
  EXPECT_EQ(note.back(), '\n');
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
