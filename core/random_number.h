#pragma once

#include <string>

// The random number that ends a map address, so that each address is new to caches.
namespace cellspot {

// A uniform draw r in [0, 1) from a generator seeded from the clock on every call.
[[nodiscard]] float drawUnit();

// NumMin + (NumMax - NumMin + 1) * r in single precision, with r from drawUnit().
[[nodiscard]] float MyRnd(int NumMin, int NumMax);

// The same computation for a given draw r.
[[nodiscard]] float MyRnd(int NumMin, int NumMax, float r);

// A single-precision number as text: rounded to 7 significant digits, plain decimal
// without exponent, no trailing zeros after the point and no point when nothing is
// left after it ("9.123457", "5.5", "5").
[[nodiscard]] std::u16string formatSingle(float value);

}  // namespace cellspot
