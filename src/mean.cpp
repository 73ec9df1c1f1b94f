// The mean as x87 extended precision forms it, in integers: (n1 + n2) + n3, then / 3, each
// step rounded to a 64-bit significand, to nearest with ties to even, and the quotient rounded
// to float. Integers give the same bits on every processor, whatever floating-point state the
// process inherited; the tests compare them with real x87 hardware.
//
// A value is sign * significand * 2^exponent, its significand normalized to have bit 63 set
// (or zero). Inputs are floats, so no step comes near the limits of the extended exponent:
// only the significand is ever rounded there, never the exponent.
#include "mean.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "float_bits.hpp"

namespace {

using u64 = std::uint64_t;
constexpr u64 top_bit = u64{1} << 63;

struct extended {
  bool negative;
  u64 significand;
  int exponent;
};

// 128 bits in two words, and whether any nonzero bit lies below them.
struct wide {
  u64 high, low;
  bool sticky;
};

extended from_float(float f) {
  const float_parts parts = split(f);
  if (parts.significand == 0) return {parts.negative, 0, 0};
  const int shift = std::countl_zero(parts.significand);
  return {parts.negative, parts.significand << shift, parts.exponent - shift};
}

// Rounds the 128 bits, whose bit 127 is set, to their top 64: the value is
// (high * 2^64 + low + a sticky part below one) * 2^exponent.
extended round_to_64(bool negative, wide w, int exponent) {
  const bool above_half = w.low > top_bit || (w.low == top_bit && w.sticky);
  const bool tie = w.low == top_bit && !w.sticky;
  u64 significand = w.high;
  if (above_half || (tie && (significand & 1))) {
    if (++significand == 0) {  // carried out of 64 bits: the value is now 2^64
      significand = top_bit;
      ++exponent;
    }
  }
  return {negative, significand, exponent + 64};
}

// Shifts left until bit 127 is set; the bits shifted in come from next_bit. False for zero.
template <class NextBit>
bool normalize(wide& w, int& exponent, NextBit next_bit) {
  if (w.high == 0 && w.low == 0 && !w.sticky) return false;
  while (!(w.high & top_bit)) {
    w.high = (w.high << 1) | (w.low >> 63);
    w.low = (w.low << 1) | next_bit();
    --exponent;
  }
  return true;
}

extended add(extended a, extended b) {
  if (b.significand == 0) {
    if (a.significand != 0) return a;
    return {a.negative && b.negative, 0, 0};  // -0 only from -0 + -0
  }
  if (a.significand == 0) return b;
  if (a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand)) {
    std::swap(a, b);
  }
  // Line b up under a in 128 bits; what falls below them only makes the sum sticky.
  const unsigned gap = static_cast<unsigned>(a.exponent - b.exponent);
  wide under{0, 0, false};
  if (gap == 0) {
    under.high = b.significand;
  } else if (gap < 64) {
    under.high = b.significand >> gap;
    under.low = b.significand << (64 - gap);
  } else if (gap < 128) {
    under.low = b.significand >> (gap - 64);
    under.sticky = gap > 64 && (b.significand << (128 - gap)) != 0;
  } else {
    under.sticky = true;
  }

  int exponent = a.exponent - 64;
  wide sum{a.significand, 0, under.sticky};
  if (a.negative == b.negative) {
    sum.low = under.low;
    sum.high += under.high;
    if (sum.high < under.high) {  // a carry out of 128 bits: keep the top 128
      sum.sticky |= sum.low & 1;
      sum.low = (sum.low >> 1) | (sum.high << 63);
      sum.high = (sum.high >> 1) | top_bit;
      ++exponent;
    }
  } else {
    // a - b, where b's sticky part is a positive amount below one unit of the low word: take
    // one unit more and keep the part as the remainder, which is then 1 - that amount.
    const u64 borrow_unit = under.sticky ? 1 : 0;
    const u64 low = 0 - under.low - borrow_unit;
    const u64 borrow = (under.low != 0 || borrow_unit != 0) ? 1 : 0;
    sum.low = low;
    sum.high -= under.high + borrow;
    // Bits shifted in on cancellation are exact: a lossy gap leaves at most one bit to fill,
    // and that bit lies far below the 64 that are kept.
    if (!normalize(sum, exponent, [] { return u64{0}; })) return {false, 0, 0};  // exact zero
  }
  return round_to_64(a.negative, sum, exponent);
}

extended divide_by_3(extended a) {
  if (a.significand == 0) return a;
  // significand * 2^64 / 3: as 2^64 = 3 * 0x5555555555555555 + 1, a remainder r of the high
  // word gives r * 0x5555555555555555 for the low word and leaves r over.
  u64 remainder = a.significand % 3;
  const u64 quotient[2] = {a.significand / 3, remainder * 0x5555555555555555};
  wide q{quotient[0], quotient[1], false};
  int exponent = a.exponent - 64;
  // The quotient has its top bit at 125 or 126: the bits shifted in are the quotient's next.
  normalize(q, exponent, [&remainder] {
    remainder <<= 1;
    const bool bit = remainder >= 3;
    if (bit) remainder -= 3;
    return u64{bit};
  });
  q.sticky = remainder != 0;
  return round_to_64(a.negative, q, exponent);
}

// To nearest float, ties to even, subnormals included.
float to_float(extended a) {
  const std::uint32_t sign = a.negative ? 0x80000000u : 0;
  if (a.significand == 0) return std::bit_cast<float>(sign);
  const int top = a.exponent + 63;                       // 2^top <= |a| < 2^(top+1)
  const int lowest = top - 23 > -149 ? top - 23 : -149;  // the float's unit in the last place
  const int shift = lowest - a.exponent;                 // at least 40
  // Beyond 64 the value is below half the smallest subnormal: zero.
  u64 kept = shift > 64 ? 0 : shift_right_rounded(a.significand, shift);
  int unit = lowest;
  if (kept == (u64{1} << 24)) {  // rounded up to the next power of two
    kept >>= 1;
    ++unit;
  }
  if (kept < (u64{1} << 23)) return std::bit_cast<float>(sign | static_cast<std::uint32_t>(kept));
  const int biased = unit + 150;
  if (biased >= 255) return std::bit_cast<float>(sign | 0x7f800000u);
  return std::bit_cast<float>(sign | (static_cast<std::uint32_t>(biased) << 23) |
                              static_cast<std::uint32_t>(kept & 0x7fffff));
}

// When the three lie within 37 bits of one another, their sum is exact in 63 bits, and both
// of the x87 additions, which keep 64, are exact too: one integer sum stands for them.
bool exact_sum(float n1, float n2, float n3, extended& sum) {
  const float_parts parts[] = {split(n1), split(n2), split(n3)};
  int lowest = 1000, highest = -1000;
  for (const float_parts& p : parts) {
    if (p.significand == 0) continue;  // a zero's exponent says nothing
    lowest = std::min(lowest, p.exponent);
    highest = std::max(highest, p.exponent);
  }
  if (highest - lowest > 37) return false;
  if (lowest == 1000) {  // all three zero: -0 only from three of them
    sum = {parts[0].negative && parts[1].negative && parts[2].negative, 0, 0};
    return true;
  }
  std::int64_t total = 0;
  for (const float_parts& p : parts) {
    if (p.significand == 0) continue;
    const auto scaled = static_cast<std::int64_t>(p.significand << (p.exponent - lowest));
    total += p.negative ? -scaled : scaled;
  }
  if (total == 0) {  // an exact cancellation gives +0 under rounding to nearest
    sum = {false, 0, 0};
    return true;
  }
  const u64 magnitude = total < 0 ? 0 - static_cast<u64>(total) : static_cast<u64>(total);
  const int shift = std::countl_zero(magnitude);
  sum = {total < 0, magnitude << shift, lowest - shift};
  return true;
}

}  // namespace

float mean_of_three(float n1, float n2, float n3) {
  extended sum;
  if (exact_sum(n1, n2, n3, sum)) return to_float(divide_by_3(sum));
  sum = add(add(from_float(n1), from_float(n2)), from_float(n3));
  return to_float(divide_by_3(sum));
}
