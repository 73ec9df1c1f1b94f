// The mean's text, exact in integers: the same digits on every platform, whatever its C
// library does past the seventeenth.
#include "mean_text.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "float_bits.hpp"

namespace {

// Writes the decimal digits of value leftwards, ending before end; returns the first.
char* write_digits(std::uint64_t value, char* end) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  return end;
}

// A whole number significand * 2^exponent, from 2^53 to beyond what 64 bits hold, in base 10^9
// so that each doubling step fits: 39 digits need five limbs.
char* write_large_whole(std::uint64_t significand, int exponent, char* end) {
  constexpr std::uint64_t base = 1'000'000'000;
  std::uint64_t limbs[5] = {significand % base, significand / base};
  for (; exponent > 0; exponent -= 32) {
    const int step = exponent < 32 ? exponent : 32;
    std::uint64_t carry = 0;
    for (std::uint64_t& limb : limbs) {
      const std::uint64_t wide = (limb << step) + carry;
      limb = wide % base;
      carry = wide / base;
    }
  }
  int top = 4;
  while (top > 0 && limbs[top] == 0) --top;
  for (int i = 0; i < top; ++i) {  // the lower limbs keep their leading zeros
    char* const limb_end = end;
    end = write_digits(limbs[i], end);
    while (limb_end - end < 9) *--end = '0';
  }
  return write_digits(limbs[top], end);
}

// "00" to "99", so that two digits take one load instead of two divisions (which take the
// million passes 1.03x the time).
constexpr auto digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The bytes of n bytes' worth of value, as memcpy loaded them, at offset i of a word stored to
// memory.
constexpr std::uint64_t bytes_at(int i, std::uint64_t value, int n) {
  const int shift = std::endian::native == std::endian::little ? 8 * i : 64 - 8 * (i + n);
  return value << shift;
}

std::uint64_t digit_pair(std::uint64_t n) {
  std::uint16_t pair;
  std::memcpy(&pair, &digit_pairs[2 * n], sizeof pair);
  return pair;
}

// A text of up to 8 bytes built in word, stored once with its first bytes shifted out when
// they are leading zeros; its length.
std::size_t store_text(std::uint64_t word, int length, int leading_zeros, char* out) {
  word = std::endian::native == std::endian::little ? word >> (8 * leading_zeros)
                                                    : word << (8 * leading_zeros);
  std::memcpy(out, &word, sizeof word);
  return static_cast<std::size_t>(length - leading_zeros);
}

// "DD.dd" or "D.dd" built in one word, with no branch on the number of digits. The digits
// counted and written in loops take the million passes 1.10x the time.
std::size_t write_below_100(std::uint32_t whole, std::uint32_t hundredths, char* out) {
  return store_text(bytes_at(0, digit_pair(whole), 2) | bytes_at(2, '.', 1) |
                        bytes_at(3, digit_pair(hundredths), 2),
                    5, whole < 10, out);
}

// The same from 100 to 9,999.99: "DDDD.dd" or "DDD.dd".
std::size_t write_from_100(std::uint32_t whole, std::uint32_t hundredths, char* out) {
  return store_text(bytes_at(0, digit_pair(whole / 100), 2) |
                        bytes_at(2, digit_pair(whole % 100), 2) | bytes_at(4, '.', 1) |
                        bytes_at(5, digit_pair(hundredths), 2),
                    7, whole < 1000, out);
}

constexpr std::uint64_t eight_digits_limit = 100'000'000;

// The digits of whole, from 1 to 10^8 - 1, as a word of 8 bytes to store, leading zeros
// included, and how many of those there are. Halves of four digits in 32-bit lanes, then
// pairs in 16-bit lanes, then digits in bytes, the more significant in the lower lane each
// time: memory order on a little-endian processor.
struct eight_digits {
  std::uint64_t word;
  int leading_zeros;
};
// Divisions by constants written as products, x * m >> k with m = 2^k / d rounded up, which is
// exact while x * (m * d - 2^k) < 2^k: as divisions, g++ keeps them divisions in the loop of
// passes, where it takes this code for rare (the 7 and 8 bytes, a tenth of 8, take 1.02 times
// as long). whole / 10,000 for whole below 10^8, and x / 25 for any x of 32 bits.
constexpr std::uint64_t rounded_up_reciprocal(std::uint64_t d, int k) {
  return ((std::uint64_t{1} << k) + d - 1) / d;
}
constexpr std::uint64_t over_10000_factor = rounded_up_reciprocal(10000, 40);
constexpr std::uint64_t over_25_factor = rounded_up_reciprocal(25, 35);
static_assert(eight_digits_limit * (over_10000_factor * 10000 - (std::uint64_t{1} << 40)) <
              (std::uint64_t{1} << 40));
static_assert((std::uint64_t{1} << 32) * (over_25_factor * 25 - (std::uint64_t{1} << 35)) <
              (std::uint64_t{1} << 35));
constexpr std::uint32_t over_10000(std::uint32_t whole) {
  return static_cast<std::uint32_t>((whole * over_10000_factor) >> 40);
}
constexpr std::uint32_t over_25(std::uint32_t x) {
  return static_cast<std::uint32_t>((x * over_25_factor) >> 35);
}

constexpr eight_digits digits_of_eight(std::uint32_t whole) {
  const std::uint32_t high = over_10000(whole);
  std::uint64_t v = high | std::uint64_t{whole - 10000 * high} << 32;
  std::uint64_t tens = (v * 5243 >> 19) & 0x0000007f0000007f;  // v / 100, exact below 43,699
  v = tens | (v - 100 * tens) << 16;
  tens = (v * 103 >> 10) & 0x000f000f000f000f;  // v / 10, exact below 179
  v = tens | (v - 10 * tens) << 8;
  const int zeros = std::countr_zero(v) / 8;
  std::uint64_t word = v + 0x3030303030303030;  // '0' added to every digit
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t reversed = 0;
    for (int i = 0; i < 8; ++i) reversed = reversed << 8 | (word >> (8 * i) & 0xff);
    word = reversed;
  }
  return {word, zeros};
}

// ".dd", the hundredths of a mean written as one word; its length.
std::size_t write_hundredths(std::uint32_t hundredths, char* out) {
  return store_text(bytes_at(0, '.', 1) | bytes_at(1, digit_pair(hundredths), 2), 3, 0, out);
}

// A mean from 10,000 to 99,999,999.99 in hundredths: its whole digits stored as one word,
// then the point and the hundredths as another, with no branch on how many digits there are
// (counted and written in loops, the plain replies of 5 and 7 bytes take 1.06 and 1.09 times
// as long).
std::size_t write_below_10_8(std::uint64_t value, char* out) {
  // value / 100 as (value / 4) / 25, value / 4 being below 2^32; the remainder in 32 bits,
  // from the quotient.
  const std::uint32_t whole = over_25(static_cast<std::uint32_t>(value >> 2));
  const std::uint32_t hundredths = static_cast<std::uint32_t>(value) - 100 * whole;
  const eight_digits digits = digits_of_eight(whole);
  const std::size_t length = store_text(digits.word, 8, digits.leading_zeros, out);
  return length + write_hundredths(hundredths, out + length);
}

// The same from 100,000,000 to 10^16 - 0.01: the whole digits as two words (in loops, the
// plain replies of 10 bytes take 1.07 times as long, those of 15 bytes 1.13).
std::size_t write_below_10_16(std::uint64_t value, char* out) {
  const std::uint64_t whole = value / 100;
  const auto hundredths = static_cast<std::uint32_t>(value - 100 * whole);
  const auto high = static_cast<std::uint32_t>(whole / eight_digits_limit);
  const eight_digits first = digits_of_eight(high);
  const eight_digits second =
      digits_of_eight(static_cast<std::uint32_t>(whole - high * eight_digits_limit));
  std::size_t length = store_text(first.word, 8, first.leading_zeros, out);
  length += store_text(second.word, 8, 0, out + length);
  return length + write_hundredths(hundredths, out + length);
}

// A mean below 10,000 in hundredths. Below 100, as most means of marks are, with two pairs of
// digits, not three (which takes the varied marks 1.04 times as long): a branch that guesses
// wrong only where means cross 100 at random. Divided in 32 bits, which a 32-bit processor
// does with no call.
std::size_t write_below_10000(std::uint32_t value, char* out) {
  const std::uint32_t whole = value / 100, hundredths = value % 100;
  return whole < 100 ? write_below_100(whole, hundredths, out)
                     : write_from_100(whole, hundredths, out);
}

}  // namespace

// The least exponent of a float of 2^53 or more (2^23, the least significand, times 2^30):
// the means below it have fewer whole digits than two words of eight hold.
constexpr int whole_from_exponent = 30;
static_assert((std::uint64_t{1} << 53) < eight_digits_limit * eight_digits_limit);

std::size_t format_mean(float n4, char* out) {
  const float_parts parts = split(n4);
  const bool negative = parts.negative;
  *out = '-';  // kept only when negative: a branch here would guess wrong on mixed signs
  // From 2^53 on, a whole number: no fraction to round.
  if (parts.exponent >= whole_from_exponent) {
    char text[mean_text_size];
    char* const end = text + mean_text_size;
    const char* const first = write_large_whole(parts.significand, parts.exponent, end);
    const auto digits = static_cast<std::size_t>(end - first);
    std::memcpy(out + negative, first, digits);
    std::memcpy(out + negative + digits, ".00", 3);
    return negative + digits + 3;
  }
  // In hundredths, rounded as "%.2f" rounds; 100 times a significand stays below 2^31.
  const std::uint64_t scaled = parts.significand * 100;
  const std::uint64_t value = parts.exponent >= 0 ? scaled << parts.exponent
                              : parts.exponent <= -40
                                  ? 0  // below half a hundredth
                                  : shift_right_rounded(scaled, -parts.exponent);
  if (value < 10000 * 100) {
    return negative + write_below_10000(static_cast<std::uint32_t>(value), out + negative);
  }
  if (value < eight_digits_limit * 100) return negative + write_below_10_8(value, out + negative);
  return negative + write_below_10_16(value, out + negative);
}

// The float mean of marks lies within 2^-24 of its value, the sum / 3, relative to it: so where
// the sum's hundredths are farther than that from a halfway point, the float's and the sum's
// round alike, and the text is formed from the sum in integers, with no float at all. Near a
// halfway point (some 0.1% of means below 10,000), 0, for format_mean of the float instead.
// Forming and writing the float instead takes 20% more instructions on the marks of two
// decimals, and 1.02 times as long.
std::size_t format_mean_of_units(std::int64_t total, char* out) {
  const std::uint64_t magnitude = static_cast<std::uint64_t>(total < 0 ? -total : total);
  // From 2^30 units, as mean_of_units takes them; below 2^57, so that 100 times fits.
  if (magnitude < (std::uint64_t{1} << 30) || magnitude >= (std::uint64_t{1} << 57)) return 0;
  // The mean in hundredths, in units of 2^-40: below by less than one.
  const std::uint64_t scaled = magnitude * 100 / 3;
  constexpr std::uint64_t half = std::uint64_t{1} << 39, fraction = 2 * half - 1;
  const std::uint64_t below = scaled & fraction, margin = (scaled >> 24) + 2;
  // Within margin of half, as one unsigned comparison: as two, the first true for half of
  // all means guesses wrong on half of the passes (the marks of two decimals take 1.26 times
  // as long, the million passes 1.22).
  if (below + margin - half <= 2 * margin) return 0;
  const std::uint64_t hundredths = (scaled >> 40) + (below > half);
  if (hundredths >= 10000 * 100) return 0;
  *out = '-';
  const bool negative = total < 0;
  return negative + write_below_10000(static_cast<std::uint32_t>(hundredths), out + negative);
}
