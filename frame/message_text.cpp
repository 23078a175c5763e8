// The message table: the texts of the run-time error codes and the frame's
// own messages.
#include <utility>

#include "frame/frame.h"

namespace mirquand {

namespace {

// Error codes arrive as uint8_t, so the frame's own messages, numbered from 256, can't collide
// with them. WriteReport joins the pieces without adding blanks, so those inside the texts matter:
// code 6 gives "Overflow in module MIRQUAND at address 12F4:" and the offset. The
// kMessageUnprintable entry must stay, because WriteReport dereferences its lookup for every code,
// even one that has a text.
constexpr std::pair<uint16_t, std::string_view> kMessages[] = {
    {2, "Syntax error"},
    {3, "Return without call"},
    {4, "Out of data"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No resume"},
    {20, "Resume without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {39, "No matching case"},
    {40, "Variable required"},
    {50, "Field overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "Field statement active"},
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
    {kMessageIn, " in "},
    {kMessageModule, "module "},
    {kMessageAtAddress, " at address "},
    {kMessageHitAnyKey, "Hit any key to return to system"},
    {kMessageRequiresVersion, "Requires DOS 2.10 or later"},
    {kMessageUnprintable, "Unprintable error"},
};

}  // namespace

// The view returned points into a string literal, so it stays valid for the whole run and nothing
// is allocated.
std::optional<std::string_view> MessageText(uint16_t code) {
  // A linear search: the table needs no order, and the first of two equal numbers would win.
  for (const auto& [number, text] : kMessages)
    if (number == code) return text;
  // Code 8, for example, ends here; WriteReport then puts "Unprintable error" in its place, while
  // PutMessage would write nothing.
  return std::nullopt;
}

}  // namespace mirquand
