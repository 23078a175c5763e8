// w = sin z: set up the screen, walk the grid, plot each image point, pause,
// end. Every value is a Single in storage and Extended in between.
#include "plotter/plotter.h"

#include <array>

#include "runtime/frame.h"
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
// two powers per row, which every column repeats.
struct ColumnFunctions {
  bool valid = false;
  uint32_t x = 0;
  Extended sine, cosine;
};
struct RowPowers {
  bool valid = false;
  uint32_t y = 0, e = 0;
  Extended positive, negative;  // e^y, e^-y
};
constexpr int kRowsCached = 512;  // more than the 342 rows of a column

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
  PlotterVariables& v = variables;
  v.x = GridStart;
  v.y = GridStart;
  v.e = EulerConstant;

  // Kept for this walk only, so that each walk computes with the engine in force.
  ColumnFunctions column;
  std::array<RowPowers, kRowsCached> rows;
  int rowIndex = 0;
  const Extended divisor = Widen(Divisor);
  for (;;) {
    if (GreaterOrEqual(Widen(v.y), Widen(GridLimit))) {
      MarkCallSite(kColumnStep);
      v.x = RoundToSingle(Add(Widen(v.x), Widen(GridStep)));
      v.y = GridStart;
      rowIndex = 0;
    }
    MarkCallSite(kRowStep);
    v.y = RoundToSingle(Add(Widen(v.y), Widen(GridStep)));
    if (Greater(Widen(v.x), Widen(GridLimit))) break;

    if (!column.valid || column.x != v.x.bits) {
      MarkCallSite(kSine);
      column.sine = Sine(Widen(v.x));
      MarkCallSite(kCosine);
      column.cosine = Cosine(Widen(v.x));
      column.x = v.x.bits;
      column.valid = true;
    }
    RowPowers scratch;
    RowPowers& powers = rowIndex < kRowsCached ? rows[rowIndex] : scratch;
    ++rowIndex;
    if (!powers.valid || powers.y != v.y.bits || powers.e != v.e.bits) {
      MarkCallSite(kPower);
      powers.positive = Power(Widen(v.e), Widen(v.y));
      MarkCallSite(kNegativePower);
      powers.negative = Power(Widen(v.e), Negate(Widen(v.y)));
      powers.y = v.y.bits;
      powers.e = v.e.bits;
      powers.valid = true;
    }

    // re := sin x * (e^y + e^-y) / 2;  im := cos x * (e^y - e^-y) / 2
    MarkCallSite(kStoreRe);
    v.re = RoundToSingle(Divide(Multiply(column.sine, Add(powers.positive, powers.negative)), divisor));
    MarkCallSite(kStoreIm);
    v.im = RoundToSingle(Divide(Multiply(column.cosine, Subtract(powers.positive, powers.negative)), divisor));

    if (observer != nullptr) observer(context, v.x, v.y, v.re, v.im);
    MarkCallSite(kPlot);
    PlotPoint(v.re, v.im, PlotColour);
  }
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
