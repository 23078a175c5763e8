// The run-time frame: start-up, the end and the run-time error reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "display/display_device.h"
#include "settings/settings.h"
#include "system/system.h"

namespace mirquand {

// Where the failing operation was called from: the program's code segment
// and the number of the plotter's call site.
struct ErrorLocation {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

// The segment at which the program's code is taken to be loaded.
inline constexpr uint16_t kCodeSegment = 0x12F4;

// The program's module name, as a report gives it.
inline constexpr std::string_view kModuleName = "MIRQUAND";

// The plotter marks each of its calls of an operation before making it, so
// that a report names the call that failed.
void MarkCallSite(uint16_t offset);

// The walk's pace on a live display (MIRQUAND_PACE) and its recording
// (MIRQUAND_RECORD): the plotter marks the start of its walk and, when that
// says the walk is paced or recorded, each point that it has plotted, then
// the end. Under a pace the frame waits at these marks,
// the live device drawing meanwhile, so that the points come at an even rate
// and the walk lasts the pace; without one the walk costs a test of a local
// flag a point.
bool MarkWalkStarted(long points);
void MarkPointPlotted();
void MarkWalkEnded();

// The pace of the walks from now on: seconds on the device's live clock (0:
// none). The start-up sets it from MIRQUAND_PACE; a device without a live
// clock shows nothing to pace, and its walks are not paced.
void SetWalkPace(DisplayDevice* device, double seconds);

// The display as the start-up found it.
struct SavedDisplayState {
  int mode = 0;  // the display layer's numbering: 0 for the text modes
  int colourSwitch = 0;
  int columns = 80;
  int rows = 25;
  int activePage = 0;
  int visualPage = 0;
  uint8_t cursorFirstLine = 7;  // the cursor shape's scan lines
  uint8_t cursorLastLine = 7;
};

enum class FrameStage { Starting, Running, Reporting, Ending };

// The frame's one record, alive from StartProgram to the exit.
struct FrameState {
  FrameStage stage = FrameStage::Starting;
  uint16_t errorCode = 0;
  ErrorLocation location;  // of the last call the program marked
  // stdoutIsConsole is the screen's (Screen()), whose text reads it as well.
  bool stdinIsConsole = false;
  SavedDisplayState savedDisplay;
};

const FrameState& Frame();

// What a test driver may set in place of the platform's own: the reported
// system version, the display device (the driver keeps it), the folder of
// the device modules, and a look at the end state just before the process
// exits with the status given.
struct StartOptions {
  std::optional<SystemVersion> systemVersion;
  DisplayDevice* display = nullptr;
  std::string moduleFolder;
  void (*beforeExit)(int status) = nullptr;
  // The run's settings in place of the environment's (the browser's page
  // fills them from its query).
  std::optional<RunSettings> settings;
};

// The exit status of a run that the user ended by closing its window before
// the end sequence began.
inline constexpr int kClosedStatus = 2;

// Process entry: the start-up sequence, then program(), which never returns.
[[noreturn]] void StartProgram(void (*program)());
[[noreturn]] void StartProgram(void (*program)(), const StartOptions& options);

// The orderly end: exit status 0.
[[noreturn]] void EndProgram();

// Reports the error and ends the program through the end sequence.
[[noreturn]] void RaiseRunTimeError(uint8_t code);

// The frame's own messages, numbered after the error codes.
inline constexpr uint16_t kMessageIn = 256;               // " in "
inline constexpr uint16_t kMessageModule = 257;           // "module "
inline constexpr uint16_t kMessageAtAddress = 258;        // " at address "
inline constexpr uint16_t kMessageHitAnyKey = 259;        // the key prompt
inline constexpr uint16_t kMessageRequiresVersion = 260;  // the start-up's version message
inline constexpr uint16_t kMessageUnprintable = 261;      // for a code without a text

// The text stored for an error code or one of the frame's own messages;
// nothing for a code without one.
std::optional<std::string_view> MessageText(uint16_t code);

}  // namespace mirquand
