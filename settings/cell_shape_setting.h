// MIRQUAND_CELL_SHAPE: the shape of a terminal's character cell, its height
// over its width, for a terminal that tells no pixel sizes (the picture's
// 4:3 comes from it there; without it cells are taken as twice as tall as
// wide).
#pragma once

#include <optional>
#include <string>

namespace mirquand {

// The shapes accepted, from a square cell to one four times as tall as wide.
inline constexpr double kSquarestCell = 1.0;
inline constexpr double kTallestCell = 4.0;

struct CellShapeSetting {
  double shape = 0;  // 0: unset or refused
  // When the value was refused: the line that says so, without the
  // program's name and the line end.
  std::optional<std::string> refusal;
};

// The setting's value text (nullptr or "": unset): a plain decimal number
// such as "2.4" from kSquarestCell to kTallestCell; anything else is
// refused.
CellShapeSetting ReadCellShapeSetting(const char* text);

}  // namespace mirquand
