// The elementary functions Sine, Cosine and Power, written once over an
// ArithmeticEngine: SineOn, CosineOn (sine_cosine.h) and PowerOn (power.h)
// give the value and the run-time error to raise; their kernels are in
// sine_cosine_kernels.h and power_kernels.h.
#pragma once

#include "power.h"
#include "sine_cosine.h"
