// The mean as x87 extended precision forms it, in integers: (n1 + n2) + n3, then / 3, each
// step rounded to a 64-bit significand, to nearest with ties to even, and the quotient rounded
// to float. Integers give the same bits on every processor, whatever floating-point state the
// process inherited: no float operation touches a value, which is taken by its bits; the
// tests compare them with real x87 hardware.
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
#include "test_hooks.hpp"

namespace {

using u64 = std::uint64_t;
constexpr u64 top_bit = u64{1} << 63;
// How many marks the mean sums: the divisor of each quotient and of its remainder alike.
constexpr u64 marks = 3;

struct extended {
  bool negative;
  u64 significand;
  int exponent;
};

// 128 bits in two words, and whether any nonzero bit lies below them.
struct wide_sum {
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
extended round_to_64(bool negative, wide_sum w, int exponent) {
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
bool normalize(wide_sum& w, int& exponent, NextBit next_bit) {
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
  wide_sum under{0, 0, false};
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
  wide_sum sum{a.significand, 0, under.sticky};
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

// The quotient sum / 3 rounded to float. The x87 rounds it to 64 bits first, but that never
// changes the float: with the sum's significand s at least 2^63, s / 3 = q + r/3 with q of
// 62 or 63 bits, so rounded to 64 bits the fraction r/3 (binary 0.0101... or 0.1010...)
// keeps one or two bits, and stays strictly between 0 and 1 of q's last bit when r is not 0.
// Those bits lie at least 38 places below the float's last place (subnormals lie lower
// still), so the result is never the halfway point between two floats that the exact
// quotient was not. So one rounding, of q + r/3, to nearest with ties to even.
float divide_by_3(extended sum) {
  const std::uint32_t sign = sum.negative ? 0x80000000u : 0;
  // The fraction r/3 lies strictly between 0 and 1 of q's last bit: it only breaks a tie.
  // One bit copy for either result, so that no float is copied through an x87 register.
  return std::bit_cast<float>(sign | (sum.significand == 0
                                          ? 0
                                          : round_to_float(sum.significand / marks, sum.exponent,
                                                           sum.significand % marks != 0)));
}

}  // namespace

// Zero, or from 2^-17, where a float's last place is 2^-40, to below 2^21: times 2^40 a whole
// number, its significand shifted by the exponent's distance from 2^-17. By the bits: no
// float operation, not even a copy through an x87 register.
std::int64_t units_of_mark(std::uint32_t bits) {
  const std::uint32_t magnitude = (bits << 1) >> 1;  // the sign shifted out
  const std::uint32_t above_least = magnitude - (110u << 23);
  const bool nonzero_in_units = above_least < (38u << 23);
  const std::int32_t negative = -static_cast<std::int32_t>(bits >> 31);  // all ones or none
  const std::int64_t significand =
      (static_cast<std::int32_t>((bits & 0x7fffff) | 0x800000) ^ negative) - negative;
  return nonzero_in_units ? static_cast<std::int64_t>(static_cast<u64>(significand)
                                                      << ((above_least >> 23) & 63))
                          : 0;
}

std::uint32_t bits_of_mark(std::int64_t units) {
  const u64 magnitude = static_cast<u64>(units < 0 ? -units : units);
  const int top = std::bit_width(magnitude) - 1;  // 23 or more: the mark is at least 2^-17
  // The top bit, shifted to bit 23, adds one to the exponent field.
  return (units < 0 ? 0x80000000u : 0) | ((static_cast<std::uint32_t>(top - 40 + 126) << 23) +
                                          static_cast<std::uint32_t>(magnitude >> (top - 23)));
}

// The sum in units is exact in 63 bits, and so are both of the x87 additions; the quotient is
// then rounded as divide_by_3 rounds it, with less to decide, as the float is always normal.
// Each step waits for as few before it as it can.
bool mean_of_units(std::int64_t total, float& mean) {
  const u64 negate = static_cast<u64>(total >> 63);  // all ones or none
  const u64 magnitude = (static_cast<u64>(total) ^ negate) - negate;
  if (magnitude < (u64{1} << 30)) return false;
  // The quotient's top bit, from the dividend's top two (binary 10 or 11), without waiting for
  // the quotient.
  const int top = std::bit_width(magnitude) - 1;
  const int top_two = static_cast<int>(magnitude >> (top - 1));
  const int dropped = top - 2 + (top_two - 2) - 23;  // at least 5
  const u64 kept = shift_right_rounded(magnitude / marks, dropped, magnitude % marks != 0);
  // kept is 2^23 to 2^24; its top bit adds one to the exponent field, or two when it carried.
  const int biased = dropped - 40 + 23 + 127;
  mean = std::bit_cast<float>(
      static_cast<std::uint32_t>(negate << 31) |
      ((static_cast<std::uint32_t>(biased - 1) << 23) + static_cast<std::uint32_t>(kept)));
  return true;
}

namespace {

// When the three lie within 38 binary places of each other: each is then below 2^62 of the
// last place of the least nonzero one, and that one below 2^24, so that their sum is exact in
// 63 bits, and neither x87 addition rounds (n1 + n2 has at most 63 bits). The quotient is then
// rounded as divide_by_3 rounds it, from the sum shifted up to bit 63. False for any other
// values, and for a sum of zero, whose sign the general path sets. An infinity or a NaN is
// taken as the general path takes it, as a number of exponent 105. Marks are among them: from
// 2^-17 to below 2^21, their last places are 2^-40 to 2^-3. Without it the replies of 7 and 8
// bytes, a tenth of 8, take 1.04 times as long (bench/pair.py, 21 rounds).
bool shortcut_for_near_exponents(float n1, float n2, float n3, float& mean) {
  constexpr int widest_gap = 38;
  const float_parts parts[] = {split(n1), split(n2), split(n3)};
  int least = 105, most = -149;  // the most and least that split gives, for none yet
  for (const float_parts& p : parts) {
    if (p.significand == 0) continue;
    least = std::min(least, p.exponent);
    most = std::max(most, p.exponent);
  }
  if (most - least > widest_gap) return false;
  std::int64_t total = 0;
  for (const float_parts& p : parts) {
    const auto term =
        static_cast<std::int64_t>(p.significand << (p.significand == 0 ? 0 : p.exponent - least));
    total += p.negative ? -term : term;
  }
  if (total == 0) return false;
  const u64 magnitude = static_cast<u64>(total < 0 ? -total : total);
  const int shift = std::countl_zero(magnitude);
  const u64 significand = magnitude << shift;
  mean = std::bit_cast<float>(
      (total < 0 ? 0x80000000u : 0) |
      round_to_float(significand / marks, least - shift, significand % marks != 0));
  return true;
}

}  // namespace

float general_mean_of_three(float n1, float n2, float n3) {
  return divide_by_3(add(add(from_float(n1), from_float(n2)), from_float(n3)));
}

float mean_of_three(float n1, float n2, float n3) {
  float mean;
  if (shortcut_for_near_exponents(n1, n2, n3, mean)) return mean;
  return general_mean_of_three(n1, n2, n3);
}
