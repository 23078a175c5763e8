// TEMPORARY: lets the tree build and link while the integer implementation of
// the software engine is written. It borrows the x87 and is removed by the
// first commit of the real engine.
#include "runtime/engine_soft.h"
#include "runtime/engine_x87.h"

namespace mirquand {
namespace {
template <class R>
R Note(R r) {
  X87Engine::Settle(r);
  SoftEngine::context.faults |= X87Engine::Faults() & kUnmaskedFaults;
  X87Engine::ClearFaults();
  return r;
}
template <class R>
R NoteValue(R r) {
  SoftEngine::context.faults |= X87Engine::Faults() & kUnmaskedFaults;
  X87Engine::ClearFaults();
  return r;
}
using X = X87Engine;
}  // namespace

SoftEngine::Value SoftEngine::FromSingle(Single s) { return X::Store(Note(X::FromSingle(s))); }
SoftEngine::Value SoftEngine::FromDouble(double d) { return X::Store(Note(X::FromDouble(d))); }
SoftEngine::Value SoftEngine::FromInteger(int32_t i) { return X::Store(X::FromInteger(i)); }
Single SoftEngine::ToSingle(Value v) { return NoteValue(X::ToSingle(X::Load(v))); }
double SoftEngine::ToDouble(Value v) { return NoteValue(X::ToDouble(X::Load(v))); }
int32_t SoftEngine::ToInteger(Value v) { return NoteValue(X::ToInteger(X::Load(v))); }
SoftEngine::Value SoftEngine::Add(Value a, Value b) { return X::Store(Note(X::Add(X::Load(a), X::Load(b)))); }
SoftEngine::Value SoftEngine::Sub(Value a, Value b) { return X::Store(Note(X::Sub(X::Load(a), X::Load(b)))); }
SoftEngine::Value SoftEngine::Mul(Value a, Value b) { return X::Store(Note(X::Mul(X::Load(a), X::Load(b)))); }
SoftEngine::Value SoftEngine::Div(Value a, Value b) { return X::Store(Note(X::Div(X::Load(a), X::Load(b)))); }
SoftEngine::Value SoftEngine::Scale(Value v, int32_t n) { return X::Store(Note(X::Scale(X::Load(v), n))); }
SoftEngine::Value SoftEngine::RoundToIntegral(Value v) { return X::Store(Note(X::RoundToIntegral(X::Load(v)))); }
Ordering SoftEngine::Compare(Value a, Value b) { return NoteValue(X::Compare(X::Load(a), X::Load(b))); }

}  // namespace mirquand
