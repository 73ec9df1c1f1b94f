#include "number.hpp"

#include <cfenv>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

// 0.d * 10^point lies in [10^(point-1), 10^point): past these bounds the value is surely
// infinite once rounded, or surely below half the smallest subnormal (about 7.0e-46).
constexpr long long largest_point = 39;
constexpr long long smallest_point = -45;

// The C library rounds correctly; the digits it is given are bounded, and a dropped nonzero
// tail becomes one more nonzero digit, which sways the rounding the same way.
float round_long(const decimal& d) {
  char text[decimal::kept_digits + 32];
  char* out = text;
  *out++ = '0';
  *out++ = '.';
  for (int i = 0; i < d.count; ++i) *out++ = static_cast<char>('0' + d.digits[i]);
  if (d.dropped_nonzero) *out++ = '1';
  *out++ = 'e';
  *std::to_chars(out, std::end(text) - 1, d.point).ptr = '\0';
  return std::strtof(text, nullptr);
}

}  // namespace

// Most replies, such as 7, 8.5 or 1e3, have a significand that a float holds exactly and a
// power of ten that a float holds exactly: one float operation then rounds correctly.
bool round_short(const decimal& d, float& magnitude) {
  if constexpr (FLT_EVAL_METHOD != 0) return false;  // float operations must round to float
  constexpr std::uint64_t exact_below = 1 << 24;
  static constexpr float powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                     1e6f, 1e7f, 1e8f, 1e9f, 1e10f};  // 5^10 is below 2^24
  constexpr long long max_power = std::size(powers) - 1;

  const long long power = d.point - d.count;
  if (d.dropped_nonzero || d.count > decimal::exact_digits || d.significand >= exact_below ||
      power < -max_power || power > max_power) {
    return false;
  }
  const float exact = static_cast<float>(d.significand);
  magnitude = power >= 0 ? exact * powers[power] : exact / powers[-power];
  return true;
}

bool decimal_to_float(const decimal& d, float& value) {
  float magnitude = 0;
  if (d.count == 0 || d.point < smallest_point) {
    magnitude = 0;
  } else if (d.point > largest_point) {
    return false;
  } else if (!round_short(d, magnitude)) {
    magnitude = round_long(d);
  }
  if (std::isinf(magnitude)) return false;
  value = d.negative ? -magnitude : magnitude;
  return true;
}

rounding_to_nearest::rounding_to_nearest() : inherited_(std::fegetround()) {
  std::fesetround(FE_TONEAREST);
}

rounding_to_nearest::~rounding_to_nearest() { std::fesetround(inherited_); }
