// The run-time frame: what runs before the program's first statement, after
// its last one, and whenever an operation fails. It owns every exit: the one
// end sequence below puts the display, the terminal and every hook back,
// whatever ends the run.
#include "frame/frame.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "numeric/numeric.h"
#include "record/recording.h"
#include "screen/screen.h"
#include "screen/text.h"
#include "select/display_module.h"
#include "select/display_select.h"
#include "settings/quoted_setting.h"
#include "settings/settings.h"
#include "snapshot/snapshot.h"
#include "system/console.h"
#include "walk_record.h"

extern char** environ;

namespace mirquand {

namespace {

FrameState frame;
StartOptions options;
RunSettings settings;                        // read once, at the start
std::unique_ptr<DisplayDevice> ownedDevice;  // the one the start-up opened
DisplayDevice* display = nullptr;            // the one in use
std::string snapshotPath;
std::string recordingPath;
std::unique_ptr<Recording> recording;
bool recordingRefused = false;  // the run's status is 1
void (*runningProgram)() = nullptr;

bool OnGraphicsScreen() { return Screen().mode.mode != 0; }

// Fixed once by the start-up; the screen keeps it, since its text needs it too.
bool StdoutIsConsole() { return Screen().stdoutIsConsole; }

// The window's screenshot key: the picture saved in the pictures folder,
// and the line that says where (or why not) on standard error.
void SaveScreenshotOnKey(const PixelPicture& picture) {
  if (std::string line = SaveScreenshot(picture); !line.empty()) WriteErrorText(line);
}

void OnDisplayClosed();

// The frame's text goes out byte by byte, unbuffered. When standard output
// is the console and the graphics screen is shown, the console draws it
// there; otherwise the byte goes to standard output as it is.
void PutByte(uint8_t byte) {
  if (StdoutIsConsole() && OnGraphicsScreen()) {
    ConsoleOutput(byte);
  } else {
    WriteOutputByte(byte);
  }
}

void PutText(std::string_view text) {
  for (char c : text) PutByte(static_cast<uint8_t>(c));
}

void PutMessage(uint16_t code) { PutText(MessageText(code).value_or("")); }

void PutHex(uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4)
    PutByte(static_cast<uint8_t>("0123456789ABCDEF"[(value >> shift) & 0xF]));
}

// A line end before the display is recorded: the bytes alone.
void PutBareLineEnd() {
  PutByte(0x0D);
  PutByte(0x0A);
}

// A line end of the report and the prompt: the TextCursor moves as
// NextTextRow says; the scroll that it may ask for is not done.
void PutLineEnd() {
  PutBareLineEnd();
  NextTextRow();
}

void ShowReport() {
  if (StdoutIsConsole() && OnGraphicsScreen() && display != nullptr) display->PresentPicture(CurrentPicture());
}

// The last step of every exit: the break checking and every hook given
// back, whichever of them were taken.
[[noreturn]] void Exit(int status) {
  // The text screen is back: what the run had to say can now be read.
  ReleaseErrorOutput();
  RestoreBreakChecking();
  GiveBackHooks();
  if (options.beforeExit != nullptr) options.beforeExit(status);
  _exit(status);
}

// NO87 turns the coprocessor off; its value, leading blanks skipped, is
// echoed when there is one.
void SetUpNumerics() {
  SelectNumericEngine(!settings.noCoprocessor);
  if (!settings.noCoprocessorEcho.empty()) {
    PutText(settings.noCoprocessorEcho);
    PutBareLineEnd();
  }
  InitNumerics();
}

// MIRQUAND_PACE: the walk's pace on a live display. A refused value is said
// so and gives none; on a display that shows nothing while the program runs
// the pace is said to be ignored.
void ReadWalkPace() {
  const SecondsSetting& pace = settings.pace;
  if (pace.refusal) WriteErrorText(RefusalLine(*pace.refusal));
  // A recording keeps the pace's schedule even where nothing shows the walk.
  if (pace.seconds > 0 && display->LiveClock() == nullptr && recording == nullptr) {
    WriteErrorText(RefusalLine("MIRQUAND_PACE=" + QuoteSettingValue(settings.paceText) +
                               ": nothing shows the picture as it grows (the pace is ignored)"));
  }
  SetWalkPace(display, pace.seconds);
  SetWalkRecording(recording.get(), pace.seconds > 0 ? pace.seconds : kUnpacedRecordingSeconds);
}

// MIRQUAND_RECORD: the walk recorded as an animation. A name that cannot be
// written (another extension, no regular file, a missing folder) is refused
// at once in one line, nothing is recorded, and the run's status is 1.
void SetUpRecording() {
  if (settings.recordPath.empty()) return;
  recordingPath = settings.recordPath;
  std::optional<RecordingForm> form = RecordingFormOf(recordingPath);
  std::optional<std::string> refused = CheckReplaceableFile(recordingPath);
  if (!refused && !form)
    refused = "cannot record to " + QuoteSettingValue(recordingPath) + ": the name ends in neither .gif nor .webp";
  const RecordingEncoderEntry* encoder = nullptr;
  if (!refused) {
    std::string failure;
    encoder = LoadRecordingEncoder(*form, &failure);
    if (encoder == nullptr) {
      refused = "cannot record to " + QuoteSettingValue(recordingPath) + ": the " +
                (*form == RecordingForm::Gif ? "GIF" : "WebP") + " encoder cannot be loaded: " + failure;
    }
  }
  if (refused) {
    WriteErrorText("mirquand: " + *refused + "\n");
    recordingRefused = true;
    return;
  }
  // MIRQUAND_RECORD_SCALE: the recording's canvas; another value is said so.
  if (settings.recordScaleRefusal) WriteErrorText(RefusalLine(*settings.recordScaleRefusal));
  recording = std::make_unique<Recording>(*encoder, settings.recordScale);
}

// The recording's last picture, the screen as the snapshot has it, and the
// file written. False when it could not be.
bool WriteRecording() {
  std::vector<uint8_t> bytes;
  std::optional<std::string> failure = recording->Finish(CurrentPicture(), bytes);
  if (failure) {
    failure = "cannot record to " + QuoteSettingValue(recordingPath) + ": " + *failure;
  } else {
    failure = WriteReplacingFile(recordingPath, bytes.data(), bytes.size());
  }
  SetWalkRecording(nullptr, 0);
  recording.reset();
  if (!failure) return true;
  WriteErrorText("mirquand: " + *failure + "\n");
  return false;
}

// The display found at start-up: its geometry and cursor, through the device
// that stands in for the video BIOS.
void RecordDisplay() {
  snapshotPath = settings.snapshotPath;
  if (!options.moduleFolder.empty()) SetModuleFolder(options.moduleFolder);
  FindProgramFolder();
  SetUpRecording();
  display = options.display;
  if (display == nullptr) {
    SetScreenshotSaver(SaveScreenshotOnKey);
    ownedDevice = OpenDisplayDevice(settings);
    display = ownedDevice.get();
  }
  display->SetClosedHandler(OnDisplayClosed);
  SetSignalledDevice(display);
  ReadWalkPace();

  TextScreenState found = display->StartupState();
  if (found.rows <= 0) found.rows = 25;
  bool offered = AttachDisplay(*display, found.columns, found.rows, found.ownSize);
  if (!offered) MarkForeignMode();

  SavedDisplayState& saved = frame.savedDisplay;
  saved.mode = 0;
  // A text screen is read as the colour text mode of its width.
  saved.colourSwitch = offered ? Screen().mode.colourSwitch : 1;
  saved.columns = found.columns;
  saved.rows = found.rows;
  saved.activePage = saved.visualPage = 0;
  // The device reports no cursor shape: the default one stands for it.
  saved.cursorFirstLine = saved.cursorLastLine = 7;

  // With a foreign mode the cursor counts as standing at the top left.
  if (offered) {
    RecordStartupCursor(found.cursorRow, found.cursorColumn, found.rows);
  } else {
    RecordStartupCursor(1, 1, found.rows);
  }
}

// The display restore: the snapshot of the picture first, then the start-up
// text mode back, switched in hardware when anything differs. Returns the
// exit status.
int RestoreDisplay() {
  int status = 0;
  const GraphicsScreen& screen = Screen();
  // Nothing leaves the graphics mode but this restore: a graphics mode now
  // means that it was entered.
  if (!snapshotPath.empty() && screen.mode.mode != 0) {
    if (std::optional<std::string> failure = WriteSnapshot(snapshotPath, CurrentPicture())) {
      WriteErrorText("mirquand: " + *failure + "\n");
      status = 1;
    }
  }
  if (recording != nullptr && screen.mode.mode != 0 && !WriteRecording()) status = 1;
  const SavedDisplayState& saved = frame.savedDisplay;
  bool differs = screen.mode.mode != saved.mode || screen.mode.colourSwitch != saved.colourSwitch ||
                 screen.mode.columns != saved.columns || screen.mode.rows != saved.rows;
  RestoreTextMode(saved.columns, saved.rows, differs);
  return status;
}

// Everything after the display restore: the device closed, the exit.
[[noreturn]] void FinishEnd(int status) {
  SetWalkPace(nullptr, 0);
  SetSignalledDevice(nullptr);
  DetachDisplay();
  ownedDevice.reset();
  display = nullptr;
  Exit(recordingRefused && status == 0 ? 1 : status);
}

void KeyPrompt() {
  PutLineEnd();
  PutMessage(kMessageHitAnyKey);
  ShowReport();
  ShortPause();
  AwaitKey(display);
  PutLineEnd();
}

// An exception in the end itself (such as memory that runs out while the
// last picture is drawn): the display is put back as a signal would, and the
// run ends with status 1.
[[noreturn]] void AbandonEnd() {
  SetSignalledDevice(nullptr);
  if (display != nullptr) display->Abandon();
  FinishEnd(1);
}

// Any exception but the run-time error is said in one line on standard
// error, written in pieces so that nothing is allocated for it.
void SayException(const char* what) {
  WriteErrorText("mirquand: ");
  WriteErrorText(what);
  WriteErrorText(" (the run is ended)\n");
}

[[noreturn]] void RunEndSequence(int status = 0) {
  frame.stage = FrameStage::Ending;
  DisarmDivideTrap();
  try {
    if (frame.errorCode != 0 && frame.stdinIsConsole && StdoutIsConsole()) KeyPrompt();
    if (Screen().flags.screenUsed) status = std::max(status, RestoreDisplay());
  } catch (const std::exception& error) {
    SayException(error.what());
    AbandonEnd();
  } catch (...) {
    SayException("an unknown exception");
    AbandonEnd();
  }
  FinishEnd(status);
}

// After such an exception the run ends as after an error, without its report
// and prompt, with status 1; one in the report itself ends it at once.
[[noreturn]] void EndOnException(const char* what) {
  SayException(what);
  if (frame.stage == FrameStage::Reporting || frame.stage == FrameStage::Ending) AbandonEnd();
  frame.errorCode = 0;
  RunEndSequence(1);
}

// The user closed the display (the window). Before the end sequence it ends
// the run at once: no report, no key prompt, the display restore (and the
// snapshot) as always. Once the end is under way it only cuts short what
// waits (the hold, the key prompt), and the end goes on.
void OnDisplayClosed() {
  if (frame.stage == FrameStage::Ending) return;
  frame.stage = FrameStage::Ending;
  DisarmDivideTrap();
  int status = Screen().flags.screenUsed ? RestoreDisplay() : 0;
  FinishEnd(status != 0 ? status : kClosedStatus);
}

void WriteReport(uint8_t code, ErrorLocation location) {
  PutLineEnd();
  PutText(MessageText(code).value_or(*MessageText(kMessageUnprintable)));
  PutMessage(kMessageIn);
  PutMessage(kMessageModule);
  PutText(kModuleName);
  PutMessage(kMessageAtAddress);
  PutHex(location.segment);
  PutByte(':');
  PutHex(location.offset);
  PutLineEnd();
  ShowReport();
}

// The program itself: a run-time error reported, any other exception said
// in one line; its orderly end follows.
void RunProgram() {
  bool failed = false;
  uint8_t code = 0;
  try {
    runningProgram();
  } catch (const RunTimeError& error) {
    failed = true;
    code = error.code();
  } catch (const std::exception& error) {
    EndOnException(error.what());
  } catch (...) {
    EndOnException("an unknown exception");
  }
  if (failed) RaiseRunTimeError(code);
}

}  // namespace

const FrameState& Frame() { return frame; }

void MarkCallSite(uint16_t offset) { frame.location.offset = offset; }

void StartProgram(void (*program)()) { StartProgram(program, StartOptions{}); }

void StartProgram(void (*program)(), const StartOptions& given) {
  options = given;
  settings = options.settings ? *options.settings : ReadSettings(environ);
  frame.location.segment = kCodeSegment;
  ReserveStandardHandles();
  IgnoreFailedWriteSignals();
  HoldErrorOutput();

  // A system older than 2.0 ends at once, with nothing written.
  SystemVersion version = options.systemVersion.value_or(ReportSystemVersion());
  if (version.major < 2) Exit(0);
  // Memory is the host's to manage, and the program's variables are in
  // static storage, which starts out zero: nothing to settle or clear.
  SetUpNumerics();
  // Before 2.10: one message and the exit, the display untouched.
  if (version.major == 2 && version.minor < 10) {
    PutBareLineEnd();
    PutMessage(kMessageRequiresVersion);
    PutBareLineEnd();
    Exit(0);
  }
  // The signals that end, stop and continue the process: from here on every
  // one that ends it puts back what the run changed (the interrupt key's
  // until break checking is off).
  TakeOverHooks();
  try {
    RecordDisplay();
  } catch (const std::exception& error) {
    EndOnException(error.what());
  }
  // Whether the standard handles are the console, fixed for the run. A
  // window that stands for the console takes the place of both.
  SetStdoutIsConsole(display->IsConsole() || IsConsole(kStandardOutput));
  frame.stdinIsConsole = display->IsConsole() || IsConsole(kStandardInput);
  // A break key does not stop the run.
  SwitchBreakCheckingOff();

  // The program. An integer division fault inside an operation ends it as
  // a division by zero does.
  frame.stage = FrameStage::Running;
  runningProgram = program;
  RunTrappingDivision(RunProgram, [] { RaiseRunTimeError(kDivisionByZero); });
  EndProgram();
}

void EndProgram() {
  if (frame.stage == FrameStage::Ending) FinishEnd(0);
  // A close that came while the program asked nothing of the display (its
  // pause) came while it ran.
  if (display != nullptr) display->TakePendingEvents();
  frame.errorCode = 0;
  RunEndSequence();
}

void RaiseRunTimeError(uint8_t code) {
  // An error while the end is already under way: no second report.
  if (frame.stage == FrameStage::Reporting || frame.stage == FrameStage::Ending) FinishEnd(0);
  DisarmDivideTrap();
  frame.stage = FrameStage::Reporting;
  ErrorLocation location = frame.location;
  frame.errorCode = code;
  InitNumerics();
  try {
    WriteReport(code, location);
  } catch (const std::exception& error) {
    EndOnException(error.what());
  }
  RunEndSequence();
}

}  // namespace mirquand
