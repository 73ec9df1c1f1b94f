// Reading one decimal number from a stream of bytes, rounded to the nearest float.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Every read ends in one of these.
enum class reply { number, refused, end };

// The significant digits of a decimal: value = 0.digits * 10^point, with the sign apart.
struct decimal {
  // Any rounding to float is settled by the first 113 significant digits; past those, only
  // whether some dropped digit was nonzero matters.
  static constexpr int kept_digits = 120;
  // Digit values, not characters: a store through char may alias anything, and would force
  // the read position to be reloaded after every digit.
  std::int8_t digits[kept_digits];
  int count = 0;
  // The first digits as an integer, exact while count is at most exact_digits.
  static constexpr int exact_digits = 19;
  std::uint64_t significand = 0;
  bool dropped_nonzero = false;
  bool negative = false;
  long long point = 0;
};

// Rounds to nearest, ties to even. False when the value is too large for a float.
bool decimal_to_float(const decimal& d, float& value);

// The same for the common case that one float operation rounds exactly (the digits need not
// be kept); false when it does not apply.
bool round_short(const decimal& d, float& magnitude);

// The rounding uses float arithmetic and the C library, which follow the floating-point
// rounding mode: while one of these lives, that mode is to nearest, whatever was inherited.
class rounding_to_nearest {
 public:
  rounding_to_nearest();
  rounding_to_nearest(const rounding_to_nearest&) = delete;
  ~rounding_to_nearest();

 private:
  int inherited_;
};

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_space(int c) { return c <= ' ' && (c == ' ' || (c >= '\t' && c <= '\r')); }

// A Source gives int peek(std::size_t ahead), the byte that far ahead or -1 past the end,
// void skip(std::size_t n), and std::string_view ahead(), the bytes it holds from its
// position on. At most two bytes are looked ahead.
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

// The fast lane, for a reply such as 7, 8.5, -3.25 or 125e-1 that lies whole in the bytes the
// source holds: a sign, at most 19 digits with a point, and an exponent of at most three
// digits. It checks the bytes left once, not at every byte, and keeps no digits; anything
// else returns false having consumed only white space, and the careful path reads the reply.
template <class Source>
bool scan_short(Source& in, float& value) {
  const std::string_view held = in.ahead();
  const char* p = held.data();
  const char* const end = p + held.size();
  while (p != end && is_space(static_cast<unsigned char>(*p))) ++p;
  in.skip(static_cast<std::size_t>(p - held.data()));
  // Every byte the lane may look at lies in the window: a sign, 19 digits, the point, an
  // exponent of five bytes and the byte after it.
  constexpr std::ptrdiff_t window = 32;
  if (end - p < window) return false;
  const char* const limit = p + 23;  // past the sign, the digits and the point

  const char* const start = p;
  decimal d;
  if (*p == '+' || *p == '-') d.negative = *p++ == '-';
  const char* const first = p;
  auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; };
  for (; p < limit && digit(*p) < 10; ++p) d.significand = d.significand * 10 + digit(*p);
  const char* const point = p;
  if (*p == '.') {
    for (++p; p < limit && digit(*p) < 10; ++p) d.significand = d.significand * 10 + digit(*p);
  }
  d.count = static_cast<int>(p - first - (p != point));
  d.point = point - first;
  if (d.count == 0 || d.count > decimal::exact_digits || p >= limit) return false;
  if (*p == 'e' || *p == 'E') {  // an exponent only when a digit follows, as below
    const char* q = p + 1;
    const bool negative = *q == '-';
    q += *q == '+' || *q == '-';
    if (digit(*q) < 10) {
      long long exponent = 0;
      for (int i = 0; i < 3 && digit(*q) < 10; ++i, ++q) exponent = exponent * 10 + digit(*q);
      if (digit(*q) < 10) return false;  // a longer exponent
      d.point += negative ? -exponent : exponent;
      p = q;
    }
  }
  float magnitude;
  if (!round_short(d, magnitude)) return false;
  value = d.negative ? -magnitude : magnitude;
  in.skip(static_cast<std::size_t>(p - start));
  return true;
}

// Skips white space, then reads the longest prefix that is a number. The value is written
// only when the reply is a number.
template <class Source>
reply scan_token(Source& in, float& value) {
  int c = in.peek(0);
  while (is_space(c)) {
    in.skip(1);
    c = in.peek(0);
  }
  if (c < 0) return reply::end;

  decimal d;
  if (c == '+' || c == '-') {
    d.negative = c == '-';
    in.skip(1);
  }
  // Locals rather than d's members, so that they stay in registers while digits are stored.
  int count = 0;
  std::uint64_t significand = 0;
  bool dropped_nonzero = false;
  auto skip_zeros = [&] {
    long long zeros = 0;
    for (c = in.peek(0); c == '0'; c = in.peek(0), ++zeros) in.skip(1);
    return zeros;
  };
  auto take_digits = [&] {
    long long digits = 0;
    for (c = in.peek(0); is_digit(c); c = in.peek(0), ++digits) {
      in.skip(1);
      if (count < decimal::kept_digits) {
        if (count < decimal::exact_digits)
          significand = significand * 10 + static_cast<unsigned>(c - '0');
        d.digits[count++] = static_cast<std::int8_t>(c - '0');
      } else {
        dropped_nonzero |= c != '0';
      }
    }
    return digits;
  };

  // Leading zeros are not kept; after the point they only move it.
  long long any_digits = skip_zeros();
  long long point = take_digits();
  any_digits += point;
  if (c == '.') {
    in.skip(1);
    if (point == 0) {
      const long long zeros = skip_zeros();
      point = -zeros;
      any_digits += zeros;
    }
    any_digits += take_digits();
  }
  if (any_digits == 0) return reply::refused;
  d.count = count;
  d.significand = significand;
  d.dropped_nonzero = dropped_nonzero;
  d.point = point;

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

  return decimal_to_float(d, value) ? reply::number : reply::refused;
}

// As scan_token, and a reply that is not a number, or one too large for a float, is refused
// with the rest of its line. Kept out of line, so that the fast lane's caller stays small.
template <class Source>
[[gnu::noinline]] reply scan_careful(Source& in, float& value) {
  const reply r = scan_token(in, value);
  if (r == reply::refused) discard_line(in);
  return r;
}

// The fast lane inline, the careful path apart.
template <class Source>
reply scan_number(Source& in, float& value) {
  if (scan_short(in, value)) return reply::number;
  return scan_careful(in, value);
}
