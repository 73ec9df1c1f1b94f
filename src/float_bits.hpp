// The parts of a float and the rounding rules that the reader, the mean and its text share.
#pragma once

#include <algorithm>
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

// The float nearest to (significand + a part below one) * 2^exponent, ties to even, as its bits
// (infinity when too large, zero or a subnormal when too small). The significand has at
// least 25 bits, so that at least one lies below the float's last place; a true sticky says
// the part below one is not zero.
constexpr std::uint32_t round_to_float(std::uint64_t significand, int exponent, bool sticky) {
  const int top = exponent + 63 - std::countl_zero(significand);  // 2^top <= the value
  int unit = std::max(top - 23, -149);                            // the float's last place
  const int shift = unit - exponent;
  // Beyond 64, the value is below half the smallest subnormal.
  const std::uint64_t kept = shift <= 64 ? shift_right_rounded(significand, shift, sticky) : 0;
  if (kept == (std::uint64_t{1} << 24)) {  // rounded up to the next power of two
    // Only the exponent moves: kept's fraction bits, all that is taken of it below, are 0 for
    // 2^24 as for 2^23.
    ++unit;
  }
  if (kept < (std::uint64_t{1} << 23)) return static_cast<std::uint32_t>(kept);  // subnormal
  const int biased = unit + 150;
  if (biased >= 255) return 0x7f800000u;
  return (static_cast<std::uint32_t>(biased) << 23) | static_cast<std::uint32_t>(kept & 0x7fffff);
}

// The bits of the float equal to n, a whole number below 2^24, by integers alone.
constexpr std::uint32_t whole_float_bits(std::uint32_t n) {
  if (n == 0) return 0;
  const int top = std::bit_width(n) - 1;
  // The top bit, shifted to bit 23, adds one to the exponent field.
  return (static_cast<std::uint32_t>(top + 126) << 23) + (n << (23 - top));
}
static_assert(whole_float_bits(1) == 0x3f800000 && whole_float_bits(7) == 0x40e00000 &&
              whole_float_bits(0xffffff) == 0x4b7fffff);
