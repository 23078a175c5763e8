// The kernels of Sine and Cosine: sin r and cos r for a reduced argument
// 0 <= r <= C, C = pi/4 rounded to Extended.
//
//   sin r = r + r^3 S(r^2)               relative error of S below 2^-72.2
//   cos r = 1 - r^2/2 + r^4 K(r^2)       absolute error of K below 2^-72.1
// cos carries the rounding error of 1 - r^2/2 into its tail.
//
// S and K are minimax polynomials with Extended coefficients from sollya's
// fpminimax (Debian's sollya 8.0, working precision 200 bits):
//   S: fpminimax((sin(x)-x)/x^3, [|0,2,..,14|], DE, [2^-40; C], relative)
//   K: fpminimax((cos(x)-1+x^2/2)/x^4, [|0,2,..,12|], DE, [2^-40; C], relative)
// Each coefficient is written as its exact significand and sign/exponent.
#pragma once

#include "elementary_support.h"
#include "exact_arithmetic.h"

namespace mirquand::elementary {

inline constexpr Extended kSineCoefficients[] = {
    {0xAAAAAAAAAAAAAAAB, 0xBFFC},  // -0.166666666666666666671
    {0x88888888888889C9, 0x3FF8},  // 0.00833333333333333336
    {0xD00D00D00D064112, 0xBFF2},  // -0.000198412698412703
    {0xB8EF1D2AC0A5323E, 0x3FEC},  // 2.7557319224347e-06
    {0xD7322B541AC30F28, 0xBFE5},  // -2.5052108527272e-08
    {0xB09245F94A546933, 0x3FDE},  // 1.6059073479056e-10
    {0xD75609C85824E712, 0xBFD6},  // -7.6502746100912e-13
    {0xD3708842BA335FC9, 0x3FCE},  // 2.9343136139305e-15
};

inline constexpr Extended kCosineCoefficients[] = {
    {0xAAAAAAAAAAAAAAAA, 0x3FFA},  // 0.0416666666666666666
    {0xB60B60B60B60AF8E, 0xBFF5},  // -0.00138888888888888887
    {0xD00D00D00CDF80A4, 0x3FEF},  // 2.4801587301583690e-05
    {0x93F27DBB7D23387A, 0xBFE9},  // -2.7557319220870e-07
    {0x8F76C6E52DE14BBD, 0x3FE2},  // 2.0876755646951e-09
    {0xC9CA477266F5A664, 0xBFDA},  // -1.1470442171510e-11
    {0xD5B16725C1D2E97D, 0x3FD2},  // 4.7449373353941e-14
};

template <ArithmeticEngine E>
typename E::Value SineKernel(typename E::Value r) {
  typename E::Value z = E::Multiply(r, r);
  return E::Add(r, E::Multiply(E::Multiply(r, z), Horner<E>(z, kSineCoefficients)));
}

template <ArithmeticEngine E>
typename E::Value CosineKernel(typename E::Value r) {
  typename E::Value z = E::Multiply(r, r);
  typename E::Value hz = E::Multiply(z, E::Load(kHalf));
  typename E::Value one = E::Load(kOne);
  typename E::Value w = E::Subtract(one, hz);
  typename E::Value tail = E::Multiply(E::Multiply(z, z), Horner<E>(z, kCosineCoefficients));
  // (1 - w) - hz is the rounding error of w, exactly.
  return E::Add(w, E::Add(E::Subtract(E::Subtract(one, w), hz), tail));
}

}  // namespace mirquand::elementary
