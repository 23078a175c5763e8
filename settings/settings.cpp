/*
 * Builds the settings record from a list of environment-style entries, looking each name up with
 * Find. The console, window and scale values are checked on the spot, while the two timings go
 * through ReadSecondsSetting. A value refused here leaves its field at the default, and its
 * message is stored in the record, for RefusalLine to complete.
 */
#include "settings/settings.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "settings/quoted_setting.h"

namespace mirquand {

namespace {

// The value of the first entry called name; nullptr when there is none.
const char* Find(const char* const* entries, std::string_view name) {
  for (const char* const* entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
    // The '=' must follow the name at once, so that MIRQUAND_RECORD does not match
    // MIRQUAND_RECORD_SCALE=2. It is looked at only after the whole name has matched, which keeps
    // the index inside the entry.
    if (std::strncmp(*entry, name.data(), name.size()) == 0 && (*entry)[name.size()] == '=')
      return *entry + name.size() + 1;
  }
  return nullptr;
}

}  // namespace

RunSettings ReadSettings(const char* const* entries) {
  RunSettings settings;
  if (const char* value = Find(entries, "NO87")) {
    settings.noCoprocessor = true;
    while (*value == ' ') ++value;
    settings.noCoprocessorEcho = value;
  }
  if (const char* value = Find(entries, "MIRQUAND_DISPLAY")) settings.display = value;
  if (const char* value = Find(entries, "MIRQUAND_CONSOLE"); value != nullptr && *value != '\0') {
    if (std::strcmp(value, "window") == 0)
      settings.windowIsConsole = true;
    else
      settings.consoleRefusal =
          "MIRQUAND_CONSOLE=" + QuoteSettingValue(value) + " is not known; use window (it is not used)";
  }
  if (const char* value = Find(entries, "MIRQUAND_WINDOW"); value != nullptr && *value != '\0') {
    int width = 0, height = 0;
    const char* at = value;
    // Reads digits from the shared position and leaves it after them. Reading stops once the
    // number passes 16384, so it cannot overflow an int: "99999" stops at 99999 and fails the
    // range test.
    auto number = [&](int& into) {
      const char* start = at;
      while (*at >= '0' && *at <= '9' && into <= 16384) into = into * 10 + (*at++ - '0');
      return at != start && into >= 1 && into <= 16384;
    };
    if (std::strcmp(value, "fullscreen") == 0) {
      settings.windowFullScreen = true;
    } else if (number(width) && *at++ == 'x' && number(height) && *at == '\0') {
      // Stored only when both numbers and the end of the text have passed, so "640x" leaves the
      // size at 0 x 0.
      settings.windowWidth = width;
      settings.windowHeight = height;
    } else {
      settings.windowRefusal = "MIRQUAND_WINDOW=" + QuoteSettingValue(value) +
                               " is not known; use fullscreen or WIDTHxHEIGHT (it is not used)";
    }
  }
  settings.hold =
      ReadSecondsSetting("MIRQUAND_HOLD", Find(entries, "MIRQUAND_HOLD"), std::numeric_limits<double>::infinity());
  const char* pace = Find(entries, "MIRQUAND_PACE");
  settings.pace = ReadSecondsSetting("MIRQUAND_PACE", pace, kLongestPace);
  // Kept even when the value was refused.
  if (pace != nullptr) settings.paceText = pace;
  settings.cellShape = ReadCellShapeSetting(Find(entries, "MIRQUAND_CELL_SHAPE"));
  if (const char* value = Find(entries, "MIRQUAND_SNAPSHOT")) settings.snapshotPath = value;
  if (const char* value = Find(entries, "MIRQUAND_RECORD")) settings.recordPath = value;
  if (const char* text = Find(entries, "MIRQUAND_RECORD_SCALE"); text != nullptr && *text != '\0') {
    int scale = 0;
    // A character that is no digit sets the scale to 5, just past the limit, which ends the loop
    // and leads to the refusal. "12" goes 1, 12 and stops there too; "03" gives 3.
    for (const char* digit = text; scale <= kLargestRecordingScale && *digit != '\0'; ++digit)
      scale = *digit >= '0' && *digit <= '9' ? scale * 10 + (*digit - '0') : kLargestRecordingScale + 1;
    if (scale >= 1 && scale <= kLargestRecordingScale) {
      settings.recordScale = scale;
    } else {
      settings.recordScaleRefusal = "MIRQUAND_RECORD_SCALE=" + QuoteSettingValue(text) +
                                    " is not a whole number from 1 to " + std::to_string(kLargestRecordingScale) +
                                    " (1 is used)";
    }
  }
  return settings;
}

std::string RefusalLine(const std::string& refusal) { return "mirquand: " + refusal + "\n"; }

}  // namespace mirquand
