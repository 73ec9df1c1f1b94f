// Reading one decimal number from a stream of bytes, rounded to the nearest float: the grammar
// finds the reply's parts in one pass, and round_decimal turns them into a float (its
// integer steps in number.cpp).
#pragma once

#include <array>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "float_bits.hpp"

// Every read ends in one of these.
enum class reply { number, refused, end };

// A reply's parts: value = 0.d1d2d3... * 10^point, with the sign apart. Up to exact_digits,
// the digits may begin with zeros.
struct decimal {
  // Any rounding to float is settled by the first 113 significant digits (the most that a
  // halfway point between two floats has); past those, only whether a dropped digit was
  // nonzero matters.
  static constexpr int kept_digits = 120;
  // The first digits as an integer, exact: 10^19 - 1 is below 2^64.
  static constexpr int exact_digits = 19;
  bool negative = false;
  std::uint64_t significand = 0;  // the first min(count, exact_digits) digits
  int count = 0;                  // digits kept
  bool dropped_nonzero = false;   // a nonzero digit past the kept ones
  long long point = 0;
};

// The kept digits past the first exact_digits, written only for long replies: apart from the
// rest of the decimal, which then stays in registers. Not a char type: a store through one
// may alias anything, the read position included.
struct later_digits {
  std::uint16_t values[decimal::kept_digits - decimal::exact_digits];
};

// How a decimal was rounded: the tests see which step answered.
enum class rounding_step {
  too_large,         // for a float: the value is not read
  zero,              // no significant digit, or far below the smallest float
  whole_number,      // below 2^24, with no point or exponent: converted exactly
  float_operation,   // one float multiplication or division, exact in its operands
  first_product,     // the significand times a power of five held to 64 bits
  second_product,    // the same, held to 128 bits
  exact_comparison,  // the digits against the halfway point, in big integers
};

// The float's bits, so that no float operation touches a value read: none that an inherited
// state (subnormals flushed, a trap unmasked) could change.
struct rounded {
  std::uint32_t magnitude;
  rounding_step step;
};

// The float read, its sign applied by its bit: as bits, and as the float.
constexpr std::uint32_t signed_bits(bool negative, std::uint32_t magnitude) {
  return magnitude | std::uint32_t{negative} << 31;
}
constexpr float signed_float(bool negative, std::uint32_t magnitude) {
  return std::bit_cast<float>(signed_bits(negative, magnitude));
}

// Whether float_arithmetic_rounds_to_nearest reads the control register (x86 with SSE,
// AArch64 with GCC), with no operation that could trap; elsewhere it finds out by arithmetic.
extern const bool float_state_from_register;

// Whether float arithmetic here is evaluated in float, rounds to nearest, and keeps
// subnormals, with no exception unmasked, as the float step needs. Where the control register
// cannot be read, found by two additions whose results differ in every other rounding mode.
bool float_arithmetic_rounds_to_nearest();

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
// Blank, tab, line feed, vertical tab, form feed, carriage return: one test of a bit mask.
inline constexpr std::uint64_t space_bytes =
    1ULL << ' ' | 1ULL << '\t' | 1ULL << '\n' | 1ULL << '\v' | 1ULL << '\f' | 1ULL << '\r';
constexpr bool is_space(int c) {
  return static_cast<unsigned>(c) <= ' ' && (space_bytes >> c & 1) != 0;
}

// The same by the mask's low half and, for ' ', the one byte from 32, by bit 5 of c. Built on
// every processor, so that every build's tests check it.
constexpr bool is_space_in_halves(int c) {
  const auto low = static_cast<std::uint32_t>(space_bytes), u = static_cast<unsigned>(c);
  return u <= ' ' && ((low >> (u & 31) | u >> 5) & 1) != 0;
}
// Where a word is two registers, the test by halves: a shift of the whole mask tests which
// half c is in, a branch that g++ may make, guessing wrong on blanks and line feeds mixed (in
// the plain reader, the varied marks of three decimals take 1.03 times as long with x87 math).
// Not in the grammar: there, the replies of 20 to 30 digits took 1.03 times as long with x87
// math.
constexpr bool is_space_by_halves(int c) {
  if constexpr (sizeof(std::size_t) < sizeof space_bytes) return is_space_in_halves(c);
  return is_space(c);
}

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

// Moves past the byte looked at; returns the next.
template <class Source>
int next_byte(Source& in) {
  in.skip(1);
  return in.peek(0);
}

// Which bytes a run past the kept digits is made of.
enum class run_of { zeros, digits };
constexpr bool is_in_run(int c, run_of run) {
  return run == run_of::zeros ? c == '0' : is_digit(c);
}

// How many bytes at the start of held are in the run: 8 at a time, then one at a time.
std::size_t length_of_run(std::string_view held, run_of run);

// Skips the bytes from c on while they are in the run; how many. Where the source shows the
// bytes it holds, a whole run of them at a time, with nothing else kept in registers: a
// number of millions of digits takes about as long as copying them.
template <class Source>
long long skip_run(Source& in, int& c, run_of run) {
  long long skipped = 0;
  if constexpr (requires { in.ahead(); }) {
    for (;;) {
      const std::string_view held = in.ahead();
      const std::size_t n = length_of_run(held, run);
      in.skip(n);
      skipped += static_cast<long long>(n);
      c = in.peek(0);  // the byte after the run, or the first of a refill
      if (n < held.size() || !is_in_run(c, run)) return skipped;
      ++skipped;  // past the bytes shown, one at a time, so that every round moves on
      c = next_byte(in);
    }
  } else {
    for (; is_in_run(c, run); c = next_byte(in)) ++skipped;
    return skipped;
  }
}

// The digits read so far, by value rather than in d or a closure, so that they stay in
// registers: a store of a later digit may alias d, and a closure takes their addresses.
struct digit_run {
  int c;  // the byte looked at
  std::uint64_t significand;
  int count;
  long long point;
  bool zeros_let_go;
  bool dropped_nonzero;
};

// 10^0 to 10^19, the powers of ten that 64 bits hold.
inline constexpr auto integer_powers_of_ten = [] {
  std::array<std::uint64_t, 20> powers{};
  for (std::uint64_t i = 0, power = 1; i < powers.size(); ++i, power *= 10) powers[i] = power;
  return powers;
}();

// How many decimal digits n has (none for 0): from its bits, then one comparison.
constexpr int decimal_digits(std::uint64_t n) {
  const int guess = (std::bit_width(n) * 1233) >> 12;  // 1233 / 2^12 is just above log10(2)
  return guess + (n >= integer_powers_of_ten[guess]);
}

// Every case of round_decimal but the float step's and whole numbers'. The decimal by
// reference: by value it is copied for the call, and the copy's wide loads wait on the narrow
// stores that formed it (the plain replies of 12 and 15 bytes then take 1.1 times as long); by
// its parts one by one, 32-bit x86 passes them on the stack (the plain replies of 15 bytes take
// 1.03 times as long with SSE, and those of 7 to 15 bytes mixed 1.08 on x86-64).
rounded round_by_integers(const decimal& d, const later_digits& later);

// The float step: a significand below 2^24 and a power of ten up to 10^10 are exact in a float
// (10^10 = 2^10 * 5^10, and 5^10 is below 2^24), so one multiplication or division by it
// rounds once, as the integer steps do.
constexpr std::uint64_t float_significand_limit = std::uint64_t{1} << 24;
constexpr int float_step_powers = 10;
constexpr std::uint64_t power_of(std::uint64_t base, int n) {
  return n == 0 ? 1 : base * power_of(base, n - 1);
}
static_assert(power_of(5, float_step_powers) < float_significand_limit);
constexpr auto powers_of_ten = [] {
  std::array<float, float_step_powers + 1> powers{};
  for (std::size_t i = 0; i < powers.size(); ++i) {
    powers[i] = static_cast<float>(integer_powers_of_ten[i]);
  }
  return powers;
}();
// The float step's division, by 10^k, taken as a product of doubles by 10^-k rounded to
// nearest, then rounded to float: the division's latency was the longest in the plain
// reader's chain (the 7 and 8 bytes, half of 8, take 1.01 times as long with it). The product
// lies within 2^-52 of the quotient, relative to it; the quotient is never halfway between two
// floats (25 significant bits times 5^k would be below 2^24) and lies at least 2^-25 / 5^k
// (2^-48.3 for 10^-10) from any such point, so both round to the same float. Where
// FLT_EVAL_METHOD is 0, doubles are evaluated as doubles, in the floats' rounding state.
constexpr auto reciprocals_of_ten = [] {
  std::array<double, float_step_powers + 1> reciprocals{};
  for (std::size_t i = 0; i < reciprocals.size(); ++i) {
    reciprocals[i] = 1.0 / static_cast<double>(integer_powers_of_ten[i]);
  }
  return reciprocals;
}();

// Rounds to nearest, ties to even. Too large for a float says so by its step alone, so that
// the common case never waits for the float operation to learn where the reply ended.
// float_step allows the one float operation, which is exact only where float arithmetic
// rounds to nearest (see float_arithmetic_rounds_to_nearest); every step gives the same bits.
// Inline, where its callers are: out of line, the passes that never repeat take 1.03 times as
// long. The integer steps are by_integers(), for a caller that forms their decimal elsewhere.
template <class ByIntegers>
rounded round_decimal_or(const decimal& d, bool float_step, ByIntegers by_integers) {
  const long long power = d.point - d.count;
  // A whole number below 2^24, such as an option, is a float already: converted exactly, by
  // the processor where the state is known to be the default, else by integers, which take
  // 1.5% more instructions on the million passes.
  if (power == 0 && d.significand < float_significand_limit) {
    const auto whole = static_cast<std::int32_t>(d.significand);
    return {FLT_EVAL_METHOD == 0 && float_step
                ? std::bit_cast<std::uint32_t>(static_cast<float>(whole))
                : whole_float_bits(static_cast<std::uint32_t>(whole)),
            rounding_step::whole_number};
  }
  if (FLT_EVAL_METHOD == 0 && float_step && d.count <= decimal::exact_digits &&
      d.significand < float_significand_limit && power >= -float_step_powers &&
      power <= float_step_powers) {
    // From 32 bits, which a 32-bit x86 converts without the x87.
    const float exact = static_cast<float>(static_cast<std::int32_t>(d.significand));
    return {std::bit_cast<std::uint32_t>(
                power >= 0
                    ? exact * powers_of_ten[power]
                    : static_cast<float>(static_cast<double>(exact) * reciprocals_of_ten[-power])),
            rounding_step::float_operation};
  }
  // A larger whole number below 2^31: the conversion alone rounds it, once (by integers, the
  // plain replies of 8 bytes take 1.15 times as long). Tested apart, after the rest, and
  // unlikely: in the step above, the plain replies of 7 bytes take 1.03 times as long.
  if (FLT_EVAL_METHOD == 0 && float_step && power == 0 && d.count <= decimal::exact_digits &&
      d.significand < (std::uint64_t{1} << 31)) [[unlikely]] {
    return {
        std::bit_cast<std::uint32_t>(static_cast<float>(static_cast<std::int32_t>(d.significand))),
        rounding_step::float_operation};
  }
  return by_integers();
}
inline rounded round_decimal(const decimal& d, const later_digits& later, bool float_step) {
  return round_decimal_or(d, float_step, [&] { return round_by_integers(d, later); });
}

// Takes a run of digits, before the point or after it: the first into the significand, then
// into d's later digits, then only whether they are zero. Leading zeros are kept like other
// digits, which costs nothing while the significand has room, and let go once it is full.
template <class Source>
digit_run take_digits(Source& in, digit_run run, later_digits& later, bool before_point) {
  int &c = run.c, &count = run.count;
  std::uint64_t& significand = run.significand;
  long long& point = run.point;
  for (int from = count;;) {
    for (; count < decimal::exact_digits; ++count, c = next_byte(in)) {
      const unsigned digit = static_cast<unsigned>(c - '0');
      if (digit >= 10) break;
      significand = significand * 10 + digit;
    }
    if (before_point) point += count - from;
    if (count < decimal::exact_digits)
      return {c, significand, count, point, run.zeros_let_go, false};
    const int zeros = decimal::exact_digits - decimal_digits(significand);
    if (zeros == 0) break;
    count -= zeros;
    point -= zeros;
    run.zeros_let_go = true;
    from = count;
  }
  for (; count < decimal::kept_digits; ++count, c = next_byte(in)) {
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (digit >= 10) return {c, significand, count, point, run.zeros_let_go, run.dropped_nonzero};
    point += before_point;
    later.values[count - decimal::exact_digits] = static_cast<std::uint16_t>(digit);
  }
  // Past the kept digits only whether one is not zero matters, and before the point how many
  // there are: zeros, then any digits.
  const long long zeros = skip_run(in, c, run_of::zeros);
  const bool nonzero = run.dropped_nonzero || is_digit(c);
  const long long more = skip_run(in, c, run_of::digits);
  if (before_point) point += zeros + more;
  return {c, significand, count, point, run.zeros_let_go, nonzero};
}

// The grammar, in one pass: skips white space, then takes the longest prefix that is a number,
// an optional sign, digits with at most one point among them, and an exponent (e or E, an
// optional sign, digits), into d. At most two bytes are looked ahead: an e is taken only when
// a digit follows it or its sign. refused when no number starts here, having consumed at most
// a sign and a point.
template <class Source>
reply scan_decimal(Source& in, decimal& d, later_digits& later) {
  int c = in.peek(0);
  while (is_space(c)) c = next_byte(in);
  if (c < 0) return reply::end;
  d.negative = c == '-';
  if (c == '+' || c == '-') c = next_byte(in);

  digit_run run = take_digits(in, {c, 0, 0, 0, false, false}, later, true);
  if (run.c == '.') {
    run.c = next_byte(in);
    run = take_digits(in, run, later, false);
  }
  if (run.count == 0 && !run.zeros_let_go) return reply::refused;
  c = run.c;
  long long point = run.point;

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

  d.significand = run.significand;
  d.count = run.count;
  d.dropped_nonzero = run.dropped_nonzero;
  d.point = point;
  return reply::number;
}

// Past the byte where a number ends, an e that may begin an exponent, the grammar looks at
// most this far ahead: a sign and a digit.
inline constexpr std::size_t lookahead = 2;

// The byte after the held ones in a buffer that the fast case reads: it stops every loop of the
// grammar, so that no byte before it needs a check.
inline constexpr char held_end = '\0';
static_assert(!is_space(held_end) && !is_digit(held_end) && held_end != '.' && held_end != '+' &&
              held_end != '-' && held_end != 'e' && held_end != 'E');

struct held_source {
  const char* position;
  int peek(std::size_t ahead) const { return static_cast<unsigned char>(position[ahead]); }
  void skip(std::size_t n) { position += n; }
};

// The fast case: the grammar over bytes in memory, bytes[size] being held_end, with no check at
// each byte. Returns how many bytes a number took, or 0 when the careful path must read the
// reply: it is not a number, or is too large, or it or the bytes looked at after it reach
// past the held ones, where more may come.
inline std::size_t scan_held(const char* bytes, std::size_t size, bool float_step, float& value);

// Reads the next number into value. A reply that is not a number, or one too large for a
// float, is refused with the rest of its line; the value is written only for a number.
template <class Source>
reply scan_number(Source& in, bool float_step, float& value) {
  decimal d;
  later_digits later;
  reply r = scan_decimal(in, d, later);
  if (r == reply::number) {
    const rounded number = round_decimal(d, later, float_step);
    if (number.step == rounding_step::too_large) {
      r = reply::refused;
    } else {
      value = signed_float(d.negative, number.magnitude);
    }
  }
  if (r == reply::refused) discard_line(in);
  return r;
}

inline std::size_t scan_held(const char* bytes, std::size_t size, bool float_step, float& value) {
  held_source in{bytes};
  decimal d;
  later_digits later;
  if (scan_decimal(in, d, later) != reply::number) return 0;
  // The byte it stopped at, and after an e the bytes that could have made an exponent.
  const auto taken = static_cast<std::size_t>(in.position - bytes);
  const bool at_e = *in.position == 'e' || *in.position == 'E';
  if (taken + (at_e ? lookahead : 0) >= size) return 0;
  const rounded number = round_decimal(d, later, float_step);
  if (number.step == rounding_step::too_large) return 0;
  value = signed_float(d.negative, number.magnitude);
  return taken;
}
