// The message table against the list of codes and texts the system stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "frame/frame.h"

namespace {

using mirquand::MessageText;

// Every code that has a text, and its text, written out by hand.
const std::map<int, std::string> kListed = {
    {2, "Syntax error"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {40, "Variable required"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};

// Codes whose texts exist but are this system's own choice.
const int kChosen[] = {3, 4, 19, 20, 39, 50, 56};

// The 256 codes fall into three branches: listed with an exact text, chosen with a text checked
// for its style, or without a text. A code that gains a text must therefore join one of the two
// lists: 200 is in neither, so a text for it would fail the last branch.
TEST(MessageText, EveryErrorCodeHasItsListedTextOrNone) {
  for (int code = 0; code <= 255; ++code) {
    SCOPED_TRACE(code);
    std::optional<std::string_view> text = MessageText(static_cast<uint16_t>(code));
    if (auto listed = kListed.find(code); listed != kListed.end()) {
      // A fatal assertion, since the next line reads through the optional; it leaves the test, so
      // the codes after a failing one are not tried.
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(*text, listed->second);
    } else if (std::find(std::begin(kChosen), std::end(kChosen), code) != std::end(kChosen)) {
      ASSERT_TRUE(text.has_value());
      EXPECT_FALSE(text->empty());
      // In the style of the others: a capital first, no full stop, one line.
      EXPECT_TRUE((*text)[0] >= 'A' && (*text)[0] <= 'Z') << *text;
      EXPECT_NE(text->back(), '.');
      EXPECT_LT(text->size(), 32u);
    } else {
      // The text is streamed only when the expectation fails, which is when the optional holds
      // one, so an empty optional is not read here.
      EXPECT_FALSE(text.has_value()) << *text;
    }
  }
}

// An optional without a value compares unequal to a text, so a missing message fails without a
// has_value check. The spaces at the ends count: " in " without its last space would fail.
TEST(MessageText, FrameTextsAreTheSystemsOwn) {
  EXPECT_EQ(MessageText(mirquand::kMessageIn), " in ");
  EXPECT_EQ(MessageText(mirquand::kMessageModule), "module ");
  EXPECT_EQ(MessageText(mirquand::kMessageAtAddress), " at address ");
  EXPECT_EQ(MessageText(mirquand::kMessageHitAnyKey), "Hit any key to return to system");
  EXPECT_EQ(MessageText(mirquand::kMessageRequiresVersion), "Requires DOS 2.10 or later");
  EXPECT_EQ(MessageText(mirquand::kMessageUnprintable), "Unprintable error");
  EXPECT_EQ(mirquand::kModuleName, "MIRQUAND");
}

}  // namespace
