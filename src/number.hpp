// Reading one decimal number from a stream of bytes, rounded to the nearest float: the grammar
// finds the reply's parts in one pass, and number.cpp turns them into a float.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Every read ends in one of these.
enum class reply { number, refused, end };

// A reply's parts: value = 0.d1d2d3... * 10^point, with the sign apart.
struct decimal {
  // Any rounding to float is settled by the first 113 significant digits (the most that a
  // halfway point between two floats has); past those, only whether a dropped digit was
  // nonzero matters.
  static constexpr int kept_digits = 120;
  // The first digits as an integer, exact: 10^19 - 1 is below 2^64.
  static constexpr int exact_digits = 19;
  bool negative = false;
  std::uint64_t significand = 0;  // the first min(count, exact_digits) digits
  int count = 0;                  // significant digits kept
  bool dropped_nonzero = false;   // a nonzero digit past the kept ones
  long long point = 0;
  // The kept digits past the first exact_digits, as values: written only for long replies.
  std::uint8_t later_digits[kept_digits - exact_digits];
};

// How a decimal was rounded: the tests see which step answered.
enum class rounding_step {
  zero_or_too_large,  // no significant digit, or far outside the range of a float
  float_operation,    // one float multiplication or division, exact in its operands
  first_product,      // the significand times a power of five held to 64 bits
  second_product,     // the same, held to 128 bits
  exact_comparison,   // the digits against the halfway point, in big integers
};

// Rounds to nearest, ties to even; the magnitude is infinite when too large for a float.
// float_step allows the one float operation, which is exact only where float arithmetic
// rounds to nearest (see float_arithmetic_rounds_to_nearest); every step gives the same bits.
rounding_step round_decimal(const decimal& d, bool float_step, float& magnitude);

// Whether float arithmetic here is evaluated in float and rounds to nearest, as the float
// step needs: found by two additions whose results differ in every other rounding mode.
bool float_arithmetic_rounds_to_nearest();

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_space(int c) { return c <= ' ' && (c == ' ' || (c >= '\t' && c <= '\r')); }

// A Source gives int peek(std::size_t ahead), the byte that far ahead or -1 past the end,
// void skip(std::size_t n), and std::string_view ahead(), the bytes it holds from its
// position on (possibly none). A peek may refill at any byte.
template <class Source>
void discard_line(Source& in) {
  for (;;) {
    const std::string_view held = in.ahead();
    if (const std::size_t line_end = held.find('\n'); line_end != std::string_view::npos) {
      in.skip(line_end + 1);
      return;
    }
    in.skip(held.size());
    const int c = in.peek(0);  // more to come, or the end
    if (c < 0) return;
    in.skip(1);
    if (c == '\n') return;
  }
}

// The grammar, in one pass: skips white space, then takes the longest prefix that is a number,
// an optional sign, digits with at most one point among them, and an exponent (e or E, an
// optional sign, digits), into d. At most two bytes are looked ahead: an e is taken only when
// a digit follows it or its sign. refused when no number starts here, having consumed at most
// a sign and a point.
template <class Source>
reply scan_decimal(Source& in, decimal& d) {
  int c = in.peek(0);
  while (is_space(c)) {
    in.skip(1);
    c = in.peek(0);
  }
  if (c < 0) return reply::end;
  d.negative = c == '-';
  if (c == '+' || c == '-') {
    in.skip(1);
    c = in.peek(0);
  }

  // Locals rather than d's members, so that they stay in registers while digits are stored.
  bool after_point = false, leading_zero = false;
  long long point = 0;
  // Leading zeros are not significant; after the point they move it.
  for (;; in.skip(1), c = in.peek(0)) {
    if (c == '0') {
      leading_zero = true;
      point -= after_point;
    } else if (c == '.' && !after_point) {
      after_point = true;
    } else {
      break;
    }
  }
  std::uint64_t significand = 0;
  int count = 0;
  bool dropped_nonzero = false;
  for (;; in.skip(1), c = in.peek(0)) {
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (digit < 10) {
      point += !after_point;
      if (count < decimal::exact_digits) {
        significand = significand * 10 + digit;
      } else if (count < decimal::kept_digits) {
        d.later_digits[count - decimal::exact_digits] = static_cast<std::uint8_t>(digit);
      } else {
        dropped_nonzero |= digit != 0;
        continue;
      }
      ++count;
    } else if (c == '.' && !after_point) {
      after_point = true;
    } else {
      break;
    }
  }
  if (count == 0 && !leading_zero) return reply::refused;

  if (c == 'e' || c == 'E') {
    const int sign = in.peek(1);
    const std::size_t sign_length = sign == '+' || sign == '-';
    if (is_digit(in.peek(1 + sign_length))) {
      in.skip(1 + sign_length);
      // Saturated: past the limit every exponent overflows or underflows alike, as long as
      // the point itself is nearer zero, which takes fewer than 2^62 digits.
      constexpr long long exponent_limit = 1LL << 62;
      long long exponent = 0;
      for (c = in.peek(0); is_digit(c); in.skip(1), c = in.peek(0)) {
        exponent = exponent < exponent_limit / 10 ? exponent * 10 + (c - '0') : exponent_limit;
      }
      point = sign == '-' ? point - exponent : point + exponent;
    }
  }

  d.significand = significand;
  d.count = count;
  d.dropped_nonzero = dropped_nonzero;
  d.point = point;
  return reply::number;
}

// Reads the next number into value. A reply that is not a number, or one too large for a
// float, is refused with the rest of its line; the value is written only for a number.
template <class Source>
reply scan_number(Source& in, bool float_step, float& value) {
  decimal d;
  reply r = scan_decimal(in, d);
  if (r == reply::number) {
    float magnitude;
    round_decimal(d, float_step, magnitude);
    if (std::isinf(magnitude)) {
      r = reply::refused;
    } else {
      value = d.negative ? -magnitude : magnitude;
    }
  }
  if (r == reply::refused) discard_line(in);
  return r;
}
