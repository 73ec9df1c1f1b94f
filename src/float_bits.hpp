// The parts of a float and the rounding rule that the mean's text and the integer mean share.
#pragma once

#include <bit>
#include <cstdint>

// A float as sign * significand * 2^exponent, the significand below 2^24. Infinities and NaNs
// come out with exponent 105, beyond any finite float's.
struct float_parts {
  bool negative;
  std::uint64_t significand;
  int exponent;
};

constexpr float_parts split(float f) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  const int biased = static_cast<int>((bits >> 23) & 0xff);
  const std::uint64_t fraction = bits & 0x7fffff;
  // A subnormal has no implicit bit and the exponent of the smallest normal.
  return {(bits >> 31) != 0, biased == 0 ? fraction : fraction | (std::uint64_t{1} << 23),
          (biased == 0 ? 1 : biased) - 150};
}

// value / 2^shift, for shift from 1 to 64, rounded to nearest with ties to even. A true
// sticky stands for a little more below value's last bit, less than one of it: it only
// breaks a tie, upwards.
constexpr std::uint64_t shift_right_rounded(std::uint64_t value, int shift, bool sticky = false) {
  const std::uint64_t whole = shift == 64 ? 0 : value >> shift;
  const std::uint64_t rest = shift == 64 ? value : value & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  // Bitwise, not short-circuit: which way a value rounds is as good as random.
  return whole + ((rest > half) | ((rest == half) & (sticky | (whole & 1))));
}
