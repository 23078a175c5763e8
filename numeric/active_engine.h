// The engine chosen for the run, read by the dispatch of built_engines.h
// (set by SelectNumericEngine).
#pragma once

#include "numeric.h"

namespace mirquand::detail {

extern NumericEngine activeEngine;

}  // namespace mirquand::detail
