// Reading one decimal number from a stream of bytes, rounded to the nearest float.
#pragma once

#include <algorithm>

// Every read ends in one of these.
enum class reply { number, refused, end };

// The significant digits of a decimal: value = 0.digits * 10^point, with the sign apart.
struct decimal {
  // Any rounding to float is settled by the first 113 significant digits; past those, only
  // whether some dropped digit was nonzero matters.
  static constexpr int kept_digits = 120;
  char digits[kept_digits];
  int count = 0;
  bool dropped_nonzero = false;
  bool negative = false;
  long long point = 0;
};

// Rounds to nearest, ties to even. False when the value is too large for a float.
bool decimal_to_float(const decimal& d, float& value);

constexpr bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_space(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A Source gives int peek(std::size_t ahead), the byte that far ahead or -1 past the end,
// and void skip(std::size_t n). At most two bytes are looked ahead.
template <class Source>
void discard_line(Source& in) {
  for (int c = in.peek(0); c >= 0; c = in.peek(0)) {
    in.skip(1);
    if (c == '\n')
      return;
  }
}

// Skips white space, then reads the longest prefix that is a number. A reply that is not a
// number, or one too large for a float, is refused and the rest of its line discarded.
// The value is written only when the reply is a number.
template <class Source>
reply scan_number(Source& in, float& value) {
  int c = in.peek(0);
  while (is_space(c)) {
    in.skip(1);
    c = in.peek(0);
  }
  if (c < 0)
    return reply::end;

  decimal d;
  if (c == '+' || c == '-') {
    d.negative = c == '-';
    in.skip(1);
  }
  // Locals rather than d's members: the compiler keeps them in registers, since the stores
  // of digits cannot alias them.
  bool any_digit = false;
  bool after_point = false;
  int count = 0;
  long long point = 0;
  bool dropped_nonzero = false;
  for (;; in.skip(1)) {
    c = in.peek(0);
    if (is_digit(c)) {
      any_digit = true;
      if (count == 0 && c == '0') {
        point -= after_point;  // a leading zero only moves the point
      } else {
        point += !after_point;
        if (count < decimal::kept_digits) {
          d.digits[count++] = static_cast<char>(c);
        } else {
          dropped_nonzero |= c != '0';
        }
      }
    } else if (c == '.' && !after_point) {
      after_point = true;
    } else {
      break;
    }
  }
  d.count = count;
  d.point = point;
  d.dropped_nonzero = dropped_nonzero;
  if (!any_digit) {
    discard_line(in);
    return reply::refused;
  }

  // "1e", "1e+" and "1ex" end at the e: it takes a digit to make an exponent.
  if (c == 'e' || c == 'E') {
    const int sign = in.peek(1);
    const std::size_t sign_length = sign == '+' || sign == '-';
    if (is_digit(in.peek(1 + sign_length))) {
      in.skip(1 + sign_length);
      // Beyond this any exponent overflows or underflows all the same; capping it keeps the
      // sum with the point far from the limits of long long.
      constexpr long long exponent_cap = 1'000'000'000;
      long long exponent = 0;
      for (c = in.peek(0); is_digit(c); c = in.peek(0)) {
        exponent = std::min(exponent * 10 + (c - '0'), exponent_cap);
        in.skip(1);
      }
      d.point += sign == '-' ? -exponent : exponent;
    }
  }

  if (!decimal_to_float(d, value)) {
    discard_line(in);
    return reply::refused;
  }
  return reply::number;
}
