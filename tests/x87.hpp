// The mean as the hardware forms it where long double has a 64-bit significand (x87), to
// compare the program's integer arithmetic with.
#pragma once

#include <cfloat>

inline constexpr bool has_x87_extended = LDBL_MANT_DIG == 64;

inline float x87_mean(float n1, float n2, float n3) {
  long double sum = static_cast<long double>(n1) + n2;
  sum += n3;
  // A store through volatile rounds to float even where the compiler keeps excess precision
  // (GCC's default on 32-bit x86).
  volatile float mean = static_cast<float>(sum / 3);
  return mean;
}
