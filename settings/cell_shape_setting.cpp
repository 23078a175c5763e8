#include "settings/cell_shape_setting.h"

#include <cstdlib>

#include "settings/quoted_setting.h"
#include "settings/seconds_setting.h"

namespace mirquand {

CellShapeSetting ReadCellShapeSetting(const char* text) {
  if (text == nullptr || *text == '\0') return {};
  std::string setting = std::string("MIRQUAND_CELL_SHAPE=") + QuoteSettingValue(text);
  // The same plain decimals as a number of seconds; digits too many for a
  // double are a number, and out of bounds.
  if (!IsPlainDecimal(text)) return {0, setting + " is not a number (it is not used)"};
  double shape = std::strtod(text, nullptr);
  if (!(shape >= kSquarestCell && shape <= kTallestCell)) return {0, setting + " is not from 1 to 4 (it is not used)"};
  return {shape, std::nullopt};
}

}  // namespace mirquand
