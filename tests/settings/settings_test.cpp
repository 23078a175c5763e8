// The run's record of settings read from "NAME=value" entries: each setting
// in its field, the first entry of a name counting, refused values kept as
// their lines, and nothing read from the process's own environment.
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirquand {
namespace {

// Lists of entries are turned into a RunSettings by ReadSettings, and the tests compare its
// fields. Read adds the null pointer that ends such a list, so a test gives the entries alone and
// an empty list still has its end. A refused value shows in two places: the field falls back to
// its default and a refusal line is kept beside it. That line has no program name and no newline;
// RefusalLine adds both.
RunSettings Read(std::vector<const char*> entries) {
  entries.push_back(nullptr);
  return ReadSettings(entries.data());
}

TEST(SettingsTest, NothingSetIsTheDefaults) {
  // Three ways to set nothing: no list at all, a list with only its end, and a list of other
  // names. MIRQUAND=x is among them because it shares just the beginning of the real names.
  for (const RunSettings& settings : {ReadSettings(nullptr), Read({}), Read({"PATH=/bin", "MIRQUAND=x"})}) {
    EXPECT_FALSE(settings.noCoprocessor);
    EXPECT_EQ(settings.noCoprocessorEcho, "");
    EXPECT_FALSE(settings.display.has_value());
    EXPECT_FALSE(settings.windowIsConsole);
    EXPECT_FALSE(settings.consoleRefusal.has_value());
    EXPECT_EQ(settings.hold.seconds, 0);
    EXPECT_FALSE(settings.hold.refusal.has_value());
    EXPECT_EQ(settings.pace.seconds, 0);
    EXPECT_FALSE(settings.pace.refusal.has_value());
    EXPECT_EQ(settings.cellShape.shape, 0);
    EXPECT_EQ(settings.snapshotPath, "");
    EXPECT_EQ(settings.recordPath, "");
    // The scale falls back to 1, not to 0 as the other numbers do.
    EXPECT_EQ(settings.recordScale, 1);
    EXPECT_FALSE(settings.recordScaleRefusal.has_value());
  }
}

TEST(SettingsTest, EachSettingInItsField) {
  RunSettings settings = Read({"MIRQUAND_DISPLAY=sixel", "MIRQUAND_CONSOLE=window", "MIRQUAND_HOLD=2.5",
                               "MIRQUAND_PACE=30", "MIRQUAND_SNAPSHOT=sine.png", "MIRQUAND_RECORD=walk.gif",
                               "MIRQUAND_RECORD_SCALE=3", "MIRQUAND_CELL_SHAPE=2.4"});
  // An empty optional equals no string, so this also shows that the display is set.
  EXPECT_EQ(settings.display, "sixel");
  EXPECT_TRUE(settings.windowIsConsole);
  EXPECT_EQ(settings.hold.seconds, 2.5);
  EXPECT_EQ(settings.pace.seconds, 30);
  EXPECT_EQ(settings.paceText, "30");
  EXPECT_EQ(settings.snapshotPath, "sine.png");
  EXPECT_EQ(settings.recordPath, "walk.gif");
  EXPECT_EQ(settings.recordScale, 3);
  EXPECT_EQ(settings.cellShape.shape, 2.4);
  EXPECT_FALSE(settings.noCoprocessor);
}

// The entry's presence is what counts, so even an empty value turns the coprocessor off. The echo
// loses its leading blanks and keeps its trailing ones: "  no x87 here" gives "no x87 here", but
// "x " stays "x ".
TEST(SettingsTest, NoCoprocessorWithAnyValueAndItsEcho) {
  const struct {
    const char* entry;
    const char* echo;
  } cases[] = {{"NO87=", ""}, {"NO87=   ", ""}, {"NO87=  no x87 here", "no x87 here"}, {"NO87=x ", "x "}};
  for (const auto& c : cases) {
    RunSettings settings = Read({c.entry});
    EXPECT_TRUE(settings.noCoprocessor) << c.entry;
    EXPECT_EQ(settings.noCoprocessorEcho, c.echo) << c.entry;
  }
  // A name that only begins with NO87 is another name.
  EXPECT_FALSE(Read({"NO87X=1", "NO8=1"}).noCoprocessor);
}

TEST(SettingsTest, TheFirstEntryOfANameCounts) {
  RunSettings settings = Read({"MIRQUAND_DISPLAY=none", "MIRQUAND_DISPLAY=window", "NO87=first", "NO87=second"});
  EXPECT_EQ(settings.display, "none");
  EXPECT_EQ(settings.noCoprocessorEcho, "first");
  // An empty value is set (the automatic choice, no snapshot).
  EXPECT_EQ(Read({"MIRQUAND_DISPLAY="}).display, "");
}

TEST(SettingsTest, RefusedValuesKeepTheirLines) {
  RunSettings settings = Read({"MIRQUAND_CONSOLE=screen", "MIRQUAND_HOLD=x", "MIRQUAND_PACE=3601"});
  EXPECT_FALSE(settings.windowIsConsole);
  EXPECT_EQ(settings.consoleRefusal, "MIRQUAND_CONSOLE=screen is not known; use window (it is not used)");
  EXPECT_EQ(settings.hold.seconds, 0);
  EXPECT_EQ(settings.hold.refusal, "MIRQUAND_HOLD=x is not a number of seconds (0 is used)");
  EXPECT_EQ(settings.pace.seconds, 0);
  ASSERT_TRUE(settings.pace.refusal.has_value());
  EXPECT_NE(settings.pace.refusal->find("MIRQUAND_PACE=3601"), std::string::npos) << *settings.pace.refusal;
  // The text stays as it was given, though the pace itself has fallen back to 0.
  EXPECT_EQ(settings.paceText, "3601");
  RunSettings cell = Read({"MIRQUAND_CELL_SHAPE=5"});
  EXPECT_EQ(cell.cellShape.shape, 0);
  EXPECT_EQ(cell.cellShape.refusal, "MIRQUAND_CELL_SHAPE=5 is not from 1 to 4 (it is not used)");
  // An empty console setting is no setting; a control in one is shown escaped.
  EXPECT_FALSE(Read({"MIRQUAND_CONSOLE="}).consoleRefusal.has_value());
  EXPECT_EQ(Read({"MIRQUAND_CONSOLE=a\x1b"}).consoleRefusal,
            "MIRQUAND_CONSOLE=\"a\\x1B\" is not known; use window (it is not used)");
  // The hold has no limit; the pace, at most an hour.
  EXPECT_EQ(Read({"MIRQUAND_HOLD=86400"}).hold.seconds, 86400);
  EXPECT_EQ(Read({"MIRQUAND_PACE=3600"}).pace.seconds, 3600);
}

TEST(SettingsTest, RecordScaleIsAWholeNumberFromOneToFour) {
  // The empty text and the refused ones all give 1, so only the flag tells them apart. 04 is read
  // as decimal 4, and 99999999999 is beyond a 32-bit int and has to be refused, not wrapped into
  // some other number.
  const struct {
    const char* text;
    int scale;
    bool refused;
  } cases[] = {{"1", 1, false}, {"4", 4, false},  {"04", 4, false}, {"", 1, false}, {"0", 1, true},
               {"5", 1, true},  {"2.0", 1, true}, {"-2", 1, true},  {"x", 1, true}, {"99999999999", 1, true}};
  for (const auto& c : cases) {
    // The joined string lives until the end of this statement, which is long enough for Read; what
    // is checked afterwards is a number and a flag.
    RunSettings settings = Read({(std::string("MIRQUAND_RECORD_SCALE=") + c.text).c_str()});
    EXPECT_EQ(settings.recordScale, c.scale) << c.text;
    EXPECT_EQ(settings.recordScaleRefusal.has_value(), c.refused) << c.text;
  }
  EXPECT_EQ(Read({"MIRQUAND_RECORD_SCALE=9"}).recordScaleRefusal,
            "MIRQUAND_RECORD_SCALE=9 is not a whole number from 1 to 4 (1 is used)");
}

TEST(SettingsTest, RefusalLineIsOneLineNamingTheProgram) {
  EXPECT_EQ(RefusalLine("MIRQUAND_HOLD=x is not a number of seconds (0 is used)"),
            "mirquand: MIRQUAND_HOLD=x is not a number of seconds (0 is used)\n");
}

// MIRQUAND_WINDOW: full screen, or a drawing size; anything else refused.
TEST(SettingsTest, WindowChoice) {
  EXPECT_TRUE(Read({"MIRQUAND_WINDOW=fullscreen"}).windowFullScreen);
  RunSettings sized = Read({"MIRQUAND_WINDOW=1000x700"});
  EXPECT_FALSE(sized.windowFullScreen);
  EXPECT_EQ(sized.windowWidth, 1000);
  EXPECT_EQ(sized.windowHeight, 700);
  EXPECT_FALSE(sized.windowRefusal.has_value());
  // A small size is handed on as it was read, with no lower limit applied at this stage.
  EXPECT_EQ(Read({"MIRQUAND_WINDOW=100x50"}).windowWidth, 100) << "the window raises it to its least size";
  EXPECT_FALSE(Read({"MIRQUAND_WINDOW="}).windowRefusal.has_value());
  // Each entry breaks the form in one way: no size, a missing half, a zero, a third number, a
  // width that is too large, a sign, a capital letter.
  for (const char* bad : {"MIRQUAND_WINDOW=big", "MIRQUAND_WINDOW=1000x", "MIRQUAND_WINDOW=x700",
                          "MIRQUAND_WINDOW=0x700", "MIRQUAND_WINDOW=1000x700x2", "MIRQUAND_WINDOW=16385x100",
                          "MIRQUAND_WINDOW=-5x5", "MIRQUAND_WINDOW=Fullscreen"}) {
    RunSettings refused = Read({bad});
    EXPECT_EQ(refused.windowWidth, 0) << bad;
    EXPECT_FALSE(refused.windowFullScreen) << bad;
    ASSERT_TRUE(refused.windowRefusal.has_value()) << bad;
    // bad is the whole NAME=value entry, so the line expected is the entry itself and a fixed
    // ending.
    EXPECT_EQ(*refused.windowRefusal,
              std::string(bad) + " is not known; use fullscreen or WIDTHxHEIGHT (it is not used)");
  }
}

}  // namespace
}  // namespace mirquand
