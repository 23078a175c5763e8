// w = sin z: set up the screen, walk the grid, plot each image point, pause,
// end. Every value is a Single in storage and Extended in between.
#include "plotter/plotter.h"

#include <array>
#include <type_traits>

#include "frame/frame.h"
#include "numeric/checked_expression.h"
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

// The points that the walk plots: 342 columns of 342 (the grid sequence has
// 342 values from GridStart up to GridLimit). A pace spreads them evenly.
constexpr long kWalkPoints = 342L * 342;

constexpr uint8_t kTitleBytes[12] = {'M', 'i', 'r', 'q', 'u', 'a', 'n', 'd', ' ', 'V', 'e', 'l'};

PlotterVariables variables;

// Sine, Cosine and Power are pure, so a result computed before for the same
// argument is the same bits. The walk keeps the sine and cosine per column
// and the two powers per row, which every column repeats, with their sum and
// difference (pure too). All are kept as the engine keeps a value between
// uses (Keep), which it recalls exactly for each point.

// sin x and cos x of the current column, each kept halved where the halving
// is exact (HalfIfExact): then the formulas need no halving per point.
template <ArithmeticEngine E>
struct ColumnFunctions {
  using Value = typename E::Value;
  using Kept = typename E::Kept;
  bool valid = false;
  uint32_t x = 0;
  Kept sine{}, cosine{};
  bool sineHalved = false, cosineHalved = false;

  // Computes both when the column's x is not the one they were made for.
  void MakeFor(Single columnX) {
    if (valid && x == columnX.bits) return;
    MarkCallSite(kSine);
    Keep(E::Load(Sine(Widen(columnX))), sine, sineHalved);
    MarkCallSite(kCosine);
    Keep(E::Load(Cosine(Widen(columnX))), cosine, cosineHalved);
    x = columnX.bits;
    valid = true;
  }

 private:
  static void Keep(Value value, Kept& kept, bool& halved) {
    Value half;
    halved = HalfIfExact<E>(value, half);
    kept = E::Keep(halved ? half : value);
  }
};

// e^y and e^-y of one row, with e^y + e^-y and e^y - e^-y, each made the
// first time that its formula needs it so that a fault in it is reported
// at that formula's call site.
template <ArithmeticEngine E>
struct RowPowers {
  using Value = typename E::Value;
  using Kept = typename E::Kept;
  bool valid = false;
  uint32_t y = 0, e = 0;
  Kept positive{}, negative{};
  bool sumKept = false, differenceKept = false;
  Kept sum{}, difference{};

  // Computes both powers when y or e is not the one they were made for.
  void MakeFor(Single rowY, Single base) {
    if (valid && y == rowY.bits && e == base.bits) return;
    MarkCallSite(kPower);
    positive = E::Keep(E::Load(Power(Widen(base), Widen(rowY))));
    MarkCallSite(kNegativePower);
    negative = E::Keep(E::Load(Power(Widen(base), Negate(Widen(rowY)))));
    y = rowY.bits;
    e = base.bits;
    valid = true;
    sumKept = differenceKept = false;
  }
  Value Sum() {
    if (!sumKept) {
      sum = E::Keep(EachOperationTested<E>::Tested(E::Add(E::Recall(positive), E::Recall(negative))));
      sumKept = true;
    }
    return E::Recall(sum);
  }
  Value Difference() {
    if (!differenceKept) {
      difference = E::Keep(EachOperationTested<E>::Tested(E::Subtract(E::Recall(positive), E::Recall(negative))));
      differenceKept = true;
    }
    return E::Recall(difference);
  }
};

// The rows of a column by their place in it. Rows past the cache's end share
// one entry, which computes again for each of them.
template <ArithmeticEngine E>
class RowCache {
 public:
  void StartColumn() { next_ = 0; }
  // The next row's powers of e, made for y.
  RowPowers<E>& Next(Single y, Single e) {
    RowPowers<E>& powers = next_ < kRowsCached ? rows_[next_] : beyond_;
    ++next_;
    powers.MakeFor(y, e);
    return powers;
  }

 private:
  static constexpr int kRowsCached = 512;  // more than the 342 rows of a column
  std::array<RowPowers<E>, kRowsCached> rows_{};
  RowPowers<E> beyond_{};
  int next_ = 0;
};

// variable + step, rounded to Single: the step of x and of y.
template <ArithmeticEngine E>
Single Stepped(Single variable, Single step) {
  return EvaluateCheckedByResult<E>([&](auto c) { return c.Tested(E::SumOfSingles(variable, step)); });
}

// Whether the engine stores a product to a Single in one step (the software
// engine in WebAssembly), and that step.
template <class E>
constexpr bool kStoresProductsInOneStep = requires(typename E::Value v) {
  E::StoredProduct(v, v);
};
template <class E>
Single StoredProduct(typename E::Value factor, typename E::Value powers) {
  return E::StoredProduct(factor, powers);
}

// factor * powers / divisor, rounded to Single: the end of both formulas;
// for a factor kept halved, factor * powers.
template <ArithmeticEngine E>
[[gnu::always_inline]] inline Single HalvedProduct(typename E::Value factor, bool halved, typename E::Value powers,
                                                   typename E::Value divisor) {
  if (halved) [[likely]] {
    return EvaluateCheckedByResult<E>([&](auto c) {
      // In one step where the engine has it, on the pass that tests the
      // faults at the end.
      if constexpr (std::is_same_v<decltype(c), TestedAtEnd<E>> && kStoresProductsInOneStep<E>)
        return StoredProduct<E>(factor, powers);
      else
        return c.Tested(E::ToSingle(c.Tested(E::Multiply(factor, powers))));
    });
  }
  return EvaluateCheckedByResult<E>([&](auto c) {
    typename E::Value product = c.Tested(E::Multiply(factor, powers));
    return c.Tested(E::ToSingle(Halved<E>(c, product, divisor)));
  });
}

// The column test: equality counts as reached.
bool Reached(Ordering order) { return order == Ordering::Greater || order == Ordering::Equal; }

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
  ColumnFunctions<E> column;
  RowCache<E> rows;
  // The divisor's widening is exact and cannot fault.
  const Value divisor = E::FromSingle(Divisor);
  RaiseOnFault<E>();  // none is left from before; the walk's checks rely on that
  const bool marked = MarkWalkStarted(kWalkPoints);
  for (;;) {
    if (Reached(CompareSingles<E>(v.y, GridLimit))) {
      MarkCallSite(kColumnStep);
      v.x = Stepped<E>(v.x, GridStep);
      v.y = GridStart;
      rows.StartColumn();
    }
    MarkCallSite(kRowStep);
    v.y = Stepped<E>(v.y, GridStep);
    if (CompareSingles<E>(v.x, GridLimit) == Ordering::Greater) break;

    column.MakeFor(v.x);
    RowPowers<E>& powers = rows.Next(v.y, v.e);
    // re := sin x * (e^y + e^-y) / 2;  im := cos x * (e^y - e^-y) / 2
    MarkCallSite(kStoreRe);
    v.re = HalvedProduct<E>(E::Recall(column.sine), column.sineHalved, powers.Sum(), divisor);
    MarkCallSite(kStoreIm);
    v.im = HalvedProduct<E>(E::Recall(column.cosine), column.cosineHalved, powers.Difference(), divisor);

    if (observer != nullptr) observer(context, v.x, v.y, v.re, v.im);
    MarkCallSite(kPlot);
    PlotPoint(v.re, v.im, PlotColour);
    if (marked) MarkPointPlotted();
  }
  MarkWalkEnded();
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
  OnActiveEngine([&]<class E>(E) { WalkOn<E>(variables, observer, context); });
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
