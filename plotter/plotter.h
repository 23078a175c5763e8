// The program's own logic: w = sin z over a square grid, plotted as white
// dots in a world window of [-1.508, 1.508] on both axes.
#pragma once

#include <cstdint>

#include "numeric/numeric.h"
#include "screen/text.h"

namespace mirquand {

// The constants, by their bits.
inline constexpr Single GridStart{0xC04A3D71};       // -3.16
inline constexpr Single GridLimit{0x404A3D71};       // 3.16
inline constexpr Single GridStep{0x3C97A249};        // 0.01851
inline constexpr Single EulerConstant{0x402DF854};   // 2.7182817
inline constexpr Single WindowHalfSize{0x3FC10625};  // 1.508
inline constexpr Single Divisor{0x40000000};         // 2.0
inline constexpr Single PauseStep{0x3F800000};       // 1.0
inline constexpr Single DelayLimit{0x4B189680};      // 1.0E7
inline constexpr int16_t PlotColour = 15;
extern const CountedString Title;  // "Mirquand Vel"

// The program's variables.
struct PlotterVariables {
  Single x, y, e, re, im, count;
};
PlotterVariables& Variables();

// Seen by a test once per PlotPoint call, just before it, with the grid point
// and the dot.
using PointObserver = void (*)(void* context, Single x, Single y, Single re, Single im);

// The parts of the program, for tests and benchmarks.
void SetUpScreen();  // ClearScreen ... PrintText(Title)
void WalkGrid(PointObserver observer = nullptr, void* context = nullptr);
void Pause();       // count from 1 past DelayLimit
void RunSineMap();  // all three, without the end

// The program: RunSineMap, then EndProgram. Never returns.
[[noreturn]] void PlotSineMap();

}  // namespace mirquand
