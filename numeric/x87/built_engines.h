// The engines of a build with the x87: the x87 engine and the software
// engine, and the dispatch of a generic operation to the one chosen for the
// run. The build picks this file or no_x87/built_engines.h.
#pragma once

#include "../active_engine.h"
#include "../soft/engine_soft.h"
#include "engine_x87.h"

namespace mirquand {

inline constexpr bool kX87Built = true;

template <class F>
inline decltype(auto) OnActiveEngine(F&& operation) {
  if (detail::activeEngine == NumericEngine::X87) return operation(X87Engine{});
  return operation(SoftEngine{});
}

}  // namespace mirquand
