// w = sin z: set up the screen, walk the grid, plot each image point, pause,
// end. Every value is a Single in storage and Extended in between.
#include "plotter/plotter.h"

#include <array>

#include "numeric/checked_expression.h"
#include "frame/frame.h"
#include "screen/screen.h"

namespace mirquand {

namespace {

// The call sites that a run-time error report names, in call order:
//   0010 ClearScreen        0020 SetScreenMode      0030 SetWorldWindow
//   0040 ClearScreen        0050 PrintText          0060 x := x + GridStep
//   0070 y := y + GridStep  0080 Sine               0090 Power(e, y)
//   00A0 Power(e, -y)       00B0 re := ...          00C0 Cosine
//   00D0 im := ... (its two powers are those of re) 00E0 PlotPoint
//   00F0 the pause          0100 EndProgram
enum CallSite : uint16_t {
  kFirstClear = 0x0010,
  kSetMode = 0x0020,
  kSetWindow = 0x0030,
  kSecondClear = 0x0040,
  kPrintTitle = 0x0050,
  kColumnStep = 0x0060,
  kRowStep = 0x0070,
  kSine = 0x0080,
  kPower = 0x0090,
  kNegativePower = 0x00A0,
  kStoreRe = 0x00B0,
  kCosine = 0x00C0,
  kStoreIm = 0x00D0,
  kPlot = 0x00E0,
  kPause = 0x00F0,
  kEnd = 0x0100,
};

constexpr uint8_t kTitleBytes[12] = {'M', 'i', 'r', 'q', 'u', 'a', 'n', 'd', ' ', 'V', 'e', 'l'};

PlotterVariables variables;

// Sine, Cosine and Power are pure, so a result computed before for the same
// argument is the same bits: the sine and cosine are kept per column and the
// two powers per row, which every column repeats, with their sum and
// difference (pure too, and so the same bits in every column). They are kept
// in the engine's working form, loaded again (exactly) for each point.
template <class Value>
struct ColumnFunctions {
  bool valid = false;
  uint32_t x = 0;
  Value sine{}, cosine{};
};
template <class Value>
struct RowPowers {
  bool valid = false;
  uint32_t y = 0, e = 0;
  Value positive{}, negative{};  // e^y, e^-y
  // e^y + e^-y and e^y - e^-y, each first made where the formula needs it
  bool sumKept = false, differenceKept = false;
  Value sum{}, difference{};
};
constexpr int kRowsCached = 512;  // more than the 342 rows of a column

// The walk on one engine. Within each expression the intermediates stay in
// the engine's working form: for the x87 they stay in its registers, never
// stored to an Extended between two operations.
template <ArithmeticEngine E>
void WalkOn(PlotterVariables& v, PointObserver observer, void* context) {
  using Value = typename E::Value;
  v.x = GridStart;
  v.y = GridStart;
  v.e = EulerConstant;

  // Kept for this walk only, so that each walk computes with the engine in force.
  ColumnFunctions<Value> column;
  std::array<RowPowers<Value>, kRowsCached> rows;
  int rowIndex = 0;
  // The constants' widenings are exact and cannot fault.
  const Value gridLimit = E::FromSingle(GridLimit);
  const Value gridStep = E::FromSingle(GridStep);
  const Value divisor = E::FromSingle(Divisor);
  // variable + GridStep, rounded to Single: the step of x and of y.
  auto stepped = [&](Single variable) {
    return EvaluateChecked<E>([&](auto c) {
      Value sum = c.Tested(E::Add(c.Tested(E::FromSingle(variable)), gridStep));
      return c.Tested(E::ToSingle(sum));
    });
  };
  RaiseOnFault<E>();  // none is left from before; the walk's checks rely on that
  for (;;) {
    if (Ordering order = CompareWidened<E>(v.y, gridLimit); order == Ordering::Greater || order == Ordering::Equal) {
      MarkCallSite(kColumnStep);
      v.x = stepped(v.x);
      v.y = GridStart;
      rowIndex = 0;
    }
    MarkCallSite(kRowStep);
    v.y = stepped(v.y);
    if (CompareWidened<E>(v.x, gridLimit) == Ordering::Greater) break;

    if (!column.valid || column.x != v.x.bits) {
      MarkCallSite(kSine);
      column.sine = E::Load(Sine(Widen(v.x)));
      MarkCallSite(kCosine);
      column.cosine = E::Load(Cosine(Widen(v.x)));
      column.x = v.x.bits;
      column.valid = true;
    }
    RowPowers<Value> scratch;
    RowPowers<Value>& powers = rowIndex < kRowsCached ? rows[rowIndex] : scratch;
    ++rowIndex;
    if (!powers.valid || powers.y != v.y.bits || powers.e != v.e.bits) {
      MarkCallSite(kPower);
      powers.positive = E::Load(Power(Widen(v.e), Widen(v.y)));
      MarkCallSite(kNegativePower);
      powers.negative = E::Load(Power(Widen(v.e), Negate(Widen(v.y))));
      powers.y = v.y.bits;
      powers.e = v.e.bits;
      powers.valid = true;
      powers.sumKept = powers.differenceKept = false;
    }

    // re := sin x * (e^y + e^-y) / 2;  im := cos x * (e^y - e^-y) / 2
    using Tested = EachOperationTested<E>;
    MarkCallSite(kStoreRe);
    if (!powers.sumKept) {
      powers.sum = Tested::Tested(E::Add(powers.positive, powers.negative));
      powers.sumKept = true;
    }
    v.re = EvaluateChecked<E>([&](auto c) {
      Value product = c.Tested(E::Mul(column.sine, powers.sum));
      return c.Tested(E::ToSingle(Halved<E>(c, product, divisor)));
    });
    MarkCallSite(kStoreIm);
    if (!powers.differenceKept) {
      powers.difference = Tested::Tested(E::Sub(powers.positive, powers.negative));
      powers.differenceKept = true;
    }
    v.im = EvaluateChecked<E>([&](auto c) {
      Value product = c.Tested(E::Mul(column.cosine, powers.difference));
      return c.Tested(E::ToSingle(Halved<E>(c, product, divisor)));
    });

    if (observer != nullptr) observer(context, v.x, v.y, v.re, v.im);
    MarkCallSite(kPlot);
    PlotPoint(v.re, v.im, PlotColour);
  }
}

}  // namespace

extern const CountedString Title{12, kTitleBytes};

PlotterVariables& Variables() { return variables; }

void SetUpScreen() {
  MarkCallSite(kFirstClear);
  ClearScreen();
  MarkCallSite(kSetMode);
  SetScreenMode(1);
  MarkCallSite(kSetWindow);
  SetWorldWindow(Single{WindowHalfSize.bits | 0x80000000u}, WindowHalfSize, WindowHalfSize,
                 Single{WindowHalfSize.bits | 0x80000000u}, 0);
  MarkCallSite(kSecondClear);
  ClearScreen();
  MarkCallSite(kPrintTitle);
  PrintText(Title);
}

void WalkGrid(PointObserver observer, void* context) {
  // The engine is chosen once for the run, so once per walk is enough.
  OnEngine([&]<class E>(E) { WalkOn<E>(variables, observer, context); });
}

void Pause() {
  MarkCallSite(kPause);
  variables.count = CountedLoop(PauseStep, DelayLimit, PauseStep);
}

void RunSineMap() {
  SetUpScreen();
  WalkGrid();
  Pause();
}

void PlotSineMap() {
  RunSineMap();
  MarkCallSite(kEnd);
  EndProgram();
}

}  // namespace mirquand
