// The engines of a build without the x87: the software engine alone, which
// every generic operation runs on. The build picks this file or
// x87/built_engines.h.
#pragma once

#include "../active_engine.h"
#include "../soft/engine_soft.h"

namespace mirquand {

inline constexpr bool kX87Built = false;

template <class F>
inline decltype(auto) OnActiveEngine(F&& operation) {
  return operation(SoftEngine{});
}

}  // namespace mirquand
