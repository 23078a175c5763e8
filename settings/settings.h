// Every setting of a run, read once at start-up into one record: the
// MIRQUAND_* variables and NO87 from the environment (or, in the browser,
// the page's query given as the same entries). A value that is refused is
// used as the record says and its line kept; each line is said once,
// through the console, by the part that uses the setting.
//
// A new setting: a field here, its reading in ReadSettings, a case in
// tests/settings/settings_test.cpp, a row in the README's table and the
// manual page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/cell_shape_setting.h"
#include "settings/seconds_setting.h"

namespace mirquand {

// The longest pace of the walk that MIRQUAND_PACE takes, in seconds.
inline constexpr double kLongestPace = 3600;

// The largest MIRQUAND_RECORD_SCALE: a canvas of 4 x 320 by 4 x 240.
inline constexpr int kLargestRecordingScale = 4;

struct RunSettings {
  // NO87: present (with any value) turns the coprocessor off; its value,
  // leading blanks skipped, is echoed at the start when there is one.
  bool noCoprocessor = false;
  std::string noCoprocessorEcho;
  // MIRQUAND_DISPLAY as given; nullopt when unset (and for an empty value,
  // the automatic choice all the same).
  std::optional<std::string> display;
  // MIRQUAND_CONSOLE=window: the window stands for the console.
  bool windowIsConsole = false;
  std::optional<std::string> consoleRefusal;  // a value that is not known
  // MIRQUAND_WINDOW: "fullscreen" or WIDTHxHEIGHT (1 to 16384 each) chooses
  // the window at start over what was remembered; 0 x 0 when unset.
  bool windowFullScreen = false;
  int windowWidth = 0;
  int windowHeight = 0;
  std::optional<std::string> windowRefusal;
  // MIRQUAND_HOLD: how long a live display keeps the finished picture (no
  // limit); a malformed value gives 0 and its refusal.
  SecondsSetting hold;
  // MIRQUAND_PACE: the walk's pace on a live display, at most kLongestPace;
  // paceText is the value as given, for the line that says it is ignored.
  SecondsSetting pace;
  std::string paceText;
  // MIRQUAND_CELL_SHAPE: a terminal cell's height over its width, for a
  // terminal that tells no pixel sizes; 0 when unset or refused.
  CellShapeSetting cellShape;
  // MIRQUAND_SNAPSHOT, MIRQUAND_RECORD: the files to write; empty for none.
  std::string snapshotPath;
  std::string recordPath;
  // MIRQUAND_RECORD_SCALE: the recording's canvas, a whole multiple of
  // 320 x 240 up to kLargestRecordingScale; another value gives 1.
  int recordScale = 1;
  std::optional<std::string> recordScaleRefusal;
};

// The record from "NAME=value" entries (the process's environ; a null list
// or entry ends it). The first entry of a name counts, as getenv finds it.
RunSettings ReadSettings(const char* const* entries);

// The line that refuses a value, as every part says it: "mirquand: " before,
// the line end after.
std::string RefusalLine(const std::string& refusal);

}  // namespace mirquand
