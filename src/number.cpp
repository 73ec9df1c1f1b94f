// A reply's parts to the nearest float, ties to even, in integers wherever one float operation
// would not be exact: the same bits on every processor, whatever rounding mode the process
// inherited, and no C library in the way.
#include "number.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "float_bits.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
constexpr u32 infinity = 0x7f800000;  // as a float's bits

// 0.d * 10^point lies in [10^(point-1), 10^point): past these bounds the value is surely
// infinite once rounded, or surely below half the smallest subnormal (about 7.0e-46).
constexpr long long largest_point = 39;
constexpr long long smallest_point = -45;

// A nonnegative integer in 32-bit limbs, the lowest first, for the exact comparison and for
// forming the powers of five. Its users keep within Limbs, as their static_asserts show.
template <int Limbs>
struct big {
  std::array<u32, Limbs> limbs{};
  int size = 0;  // limbs in use; the top one is not zero

  constexpr explicit big(u64 value) {
    for (; value != 0; value >>= 32) limbs[size++] = static_cast<u32>(value);
  }
  constexpr void multiply(u32 factor, u32 addend = 0) {
    u64 carry = addend;
    for (int i = 0; i < size; ++i) {
      const u64 product = u64{limbs[i]} * factor + carry;
      limbs[i] = static_cast<u32>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs[size++] = static_cast<u32>(carry);
  }
  constexpr void multiply_by_power_of_five(long long n) {
    constexpr int step = 13;  // 5^13 is below 2^32
    for (; n >= step; n -= step) multiply(static_cast<u32>(power_of(5, step)));
    if (n > 0) multiply(static_cast<u32>(power_of(5, static_cast<int>(n))));
  }
  constexpr void divide_by(u32 divisor) {  // rounding down
    u64 rest = 0;
    for (int i = size - 1; i >= 0; --i) {
      const u64 part = rest << 32 | limbs[i];
      limbs[i] = static_cast<u32>(part / divisor);
      rest = part % divisor;
    }
    while (size > 0 && limbs[size - 1] == 0) --size;
  }
  constexpr void shift_left(long long bits) {
    if (size == 0) return;
    const int words = static_cast<int>(bits / 32), rest = static_cast<int>(bits % 32);
    limbs[size + words] = 0;
    for (int i = size - 1; i >= 0; --i) {
      const u64 moved = u64{limbs[i]} << rest;
      limbs[i + words + 1] |= static_cast<u32>(moved >> 32);
      limbs[i + words] = static_cast<u32>(moved);
    }
    for (int i = 0; i < words; ++i) limbs[i] = 0;
    size += words + 1;
    while (limbs[size - 1] == 0) --size;
  }
  constexpr int bit_width() const {
    return size == 0 ? 0 : 32 * (size - 1) + std::bit_width(limbs[size - 1]);
  }
  // The 64 bits from bit `from` up (bits beyond the top are zero).
  constexpr u64 bits_from(int from) const {
    u64 bits = 0;
    for (int i = 63; i >= 0; --i) {
      const int at = from + i;
      bits = bits << 1 | (at >= 0 && at / 32 < size ? (limbs[at / 32] >> (at % 32)) & 1 : 0);
    }
    return bits;
  }
};

template <int Limbs>
constexpr int compare(const big<Limbs>& a, const big<Limbs>& b) {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  for (int i = a.size - 1; i >= 0; --i) {
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  }
  return 0;
}

// Bits enough for 5^n: n times 2.3220, above log2(5), rounded up; 10^n is 2^n * 5^n.
constexpr long long bits_for_powers_of_five(long long n) { return n * 23220 / 10000 + 1; }
constexpr long long bits_for_powers_of_ten(long long n) { return n + bits_for_powers_of_five(n); }

// The powers 5^q that the products need, for a significand of up to exact_digits digits:
// 5^q is (high * 2^64 + low) * 2^exponent with high's top bit set, rounded down. Those with
// q >= 0 (up to 5^38, below 2^89) are exact.
struct power_of_five {
  u64 high, low;
  int exponent;
};
constexpr int smallest_power = smallest_point - decimal::exact_digits;
constexpr int largest_power = largest_point - 1;

constexpr auto powers_of_five = [] {
  std::array<power_of_five, largest_power - smallest_power + 1> powers{};
  // 1 / 5^n as 2^(32 * limbs - 1) / 5^n rounded down, which keeps 128 bits and more:
  // dividing by 5 again and again rounds down once, as the one division would.
  constexpr int limbs = 9;
  constexpr int scale = 32 * limbs - 1;
  static_assert(scale + 1 - bits_for_powers_of_five(-smallest_power) >= 128);
  big<limbs> reciprocal(0);
  reciprocal.size = limbs;
  reciprocal.limbs[limbs - 1] = u32{1} << 31;
  big<limbs> power(1);
  for (int q = 0; q <= std::max(-smallest_power, largest_power); ++q) {
    for (const int sign : {1, -1}) {
      const int n = sign * q;
      if (n < smallest_power || n > largest_power || (q == 0 && sign < 0)) continue;
      const big<limbs>& whole = n >= 0 ? power : reciprocal;
      const int from = whole.bit_width() - 128;  // negative for the small powers: shifted up
      powers[n - smallest_power] = {whole.bits_from(from + 64), whole.bits_from(from),
                                    n >= 0 ? from : from - scale};
    }
    power.multiply(5);
    reciprocal.divide_by(5);
  }
  return powers;
}();

// a * b in 128 bits, from 32-bit halves: some targets have no wider integers.
struct wide_product {
  u64 high, low;
};
constexpr wide_product multiply(u64 a, u64 b) {
  const u64 a0 = static_cast<u32>(a), a1 = a >> 32, b0 = static_cast<u32>(b), b1 = b >> 32;
  const u64 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const u64 middle = (p00 >> 32) + static_cast<u32>(p01) + static_cast<u32>(p10);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), middle << 32 | static_cast<u32>(p00)};
}

// The exact comparison: the digits, as one integer times a power of ten, against the halfway
// point (2m + 1) * 2^(e - 1) above the candidate m * 2^e. Either side is at most
// 10^(kept_digits + 1) or 2^25 times the largest power of five, shifted by the largest
// difference of the powers of two.
constexpr long long comparison_bits =
    std::max(bits_for_powers_of_ten(decimal::kept_digits + 1) +
                 bits_for_powers_of_five(largest_point) + largest_point + 150,
             25 + bits_for_powers_of_five(decimal::kept_digits + 1 - smallest_point) + 104 +
                 decimal::kept_digits + 1 - smallest_point);
using comparison_integer = big<(comparison_bits + 1) / 32 + 2>;

// candidate is the float at or below d, or the one just above it: d rounds to it or to the
// next float up.
u32 settle_by_digits(const decimal& d, const later_digits& later, u32 candidate) {
  if (candidate == infinity) return candidate;
  const float_parts below = split(std::bit_cast<float>(candidate));
  comparison_integer digits(d.significand);
  for (int i = 0; i < d.count - decimal::exact_digits; ++i) digits.multiply(10, later.values[i]);
  long long power = d.point - d.count;
  if (d.dropped_nonzero) {  // a nonzero tail sways the comparison as one more digit 1 does
    digits.multiply(10, 1);
    --power;
  }
  comparison_integer halfway(2 * below.significand + 1);
  if (power >= 0) {
    digits.multiply_by_power_of_five(power);
  } else {
    halfway.multiply_by_power_of_five(-power);
  }
  const long long twos = power - (below.exponent - 1);
  if (twos >= 0) {
    digits.shift_left(twos);
  } else {
    halfway.shift_left(-twos);
  }
  const int order = compare(digits, halfway);
  return candidate + (order > 0 || (order == 0 && (below.significand & 1) != 0));
}

}  // namespace

rounded round_by_integers(const decimal& d, const later_digits& later) {
  // Leading zeros, which the first digits may have, do not make the value smaller.
  const int leading =
      d.count <= decimal::exact_digits ? d.count - decimal_digits(d.significand) : 0;
  const long long point = d.point - leading;
  if (d.count == leading || point < smallest_point) {
    return {0, rounding_step::zero};
  }
  if (point > largest_point) {
    return {0, rounding_step::too_large};
  }
  const bool truncated = d.count > decimal::exact_digits;
  const int power = static_cast<int>(d.point) - std::min(d.count, decimal::exact_digits);

  // The significand, its top bit set, times 5^power: the value is the product times
  // 2^exponent, counted from the product's top word.
  const int shift = std::countl_zero(d.significand);
  const u64 significand = d.significand << shift;
  const power_of_five& five = powers_of_five[power - smallest_power];
  const int exponent = five.exponent + power - shift + 128;
  auto nearest = [exponent](u64 top, bool sticky) { return round_to_float(top, exponent, sticky); };
  auto answer = [](u32 bits, rounding_step step) {
    return rounded{bits, bits == infinity ? rounding_step::too_large : step};
  };

  // Below the exact product by less than one unit of its low word for each unit of the
  // significand, as the power's lower bits are left out.
  const wide_product first = multiply(significand, five.high);
  const u32 lower = nearest(first.high, first.low != 0);
  if (truncated) return answer(settle_by_digits(d, later, lower), rounding_step::exact_comparison);
  if (power >= 0 && five.low == 0) return answer(lower, rounding_step::first_product);
  const u64 upper_low = first.low + significand;
  if (lower == nearest(first.high + (upper_low < first.low), true)) {
    return answer(lower, rounding_step::first_product);
  }

  // All 128 bits of the power: exact when power >= 0, else below by less than one unit of
  // the lowest word for each unit of the significand.
  const wide_product second = multiply(significand, five.low);
  const u64 middle = first.low + second.high;
  const u64 top = first.high + (middle < first.low);
  const u32 lower_exact = nearest(top, middle != 0 || second.low != 0);
  if (power >= 0) return answer(lower_exact, rounding_step::second_product);
  const u64 upper_lowest = second.low + significand;
  const u64 upper_middle = middle + (upper_lowest < second.low);
  const u64 upper_top = top + (upper_middle < middle);
  if (lower_exact == nearest(upper_top, true)) {
    return answer(lower_exact, rounding_step::second_product);
  }
  return answer(settle_by_digits(d, later, lower_exact), rounding_step::exact_comparison);
}

namespace {

constexpr u64 ones = 0x0101010101010101, highs = ones * 0x80, lows = ones * 0x7f;

// The 8 bytes at bytes as the values of each past '0', byte i of memory in bits 8i to 8i + 7
// whatever the order of the processor.
u64 past_zeros(const char* bytes) {
  unsigned char held[sizeof(u64)];
  std::memcpy(held, bytes, sizeof held);
  u64 x = 0;
  for (std::size_t i = 0; i < sizeof held; ++i) x |= u64{held[i]} << (8 * i);
  return x ^ (ones * '0');
}

// The top bit of each of them not in the run: not zero, or not below 10.
u64 outside_run(u64 x, run_of run) {
  const u64 bound = run == run_of::zeros ? lows : ones * (0x80 - 10);
  return (((x & lows) + bound) | x) & highs;
}

#if defined(__SSE2__)
// The 16 bytes at bytes, each all ones where it is in the run, else zero.
__m128i in_run_bytes(const char* bytes, run_of run) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i nine = _mm_set1_epi8(9), zero = _mm_set1_epi8('0');
  return run == run_of::zeros ? _mm_cmpeq_epi8(x, zero)
                              : _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(x, zero), nine), nine);
}

// How many bytes at the start of held are in the run, ended true, or a multiple of 16 that
// leaves fewer than 16 bytes past it, ended false. 64 bytes a round, then 16 at a time in the
// round that ends the run (32 a round, the ten million digits take 1.17 times as long; with
// words alone, 1.29). Out of line and cold, so that the careful reader's code around the call
// keeps its place: inline, the million passes that never repeat took 1.03 times as long, and
// only out of line the replies of 22 digits 1.016, with the same instructions.
[[gnu::noinline, gnu::cold]] std::size_t vector_run_length(std::string_view held, run_of run,
                                                           bool& ended) {
  constexpr std::size_t block = 16;
  constexpr unsigned whole_block = 0xffff;
  std::size_t n = 0;
  for (; n + 4 * block <= held.size(); n += 4 * block) {
    const char* at = held.data() + n;
    const __m128i in = _mm_and_si128(
        _mm_and_si128(in_run_bytes(at, run), in_run_bytes(at + block, run)),
        _mm_and_si128(in_run_bytes(at + 2 * block, run), in_run_bytes(at + 3 * block, run)));
    if (static_cast<unsigned>(_mm_movemask_epi8(in)) != whole_block) break;
  }
  for (; n + block <= held.size(); n += block) {
    const auto in = static_cast<unsigned>(_mm_movemask_epi8(in_run_bytes(held.data() + n, run)));
    if (in != whole_block) {
      ended = true;
      return n + static_cast<std::size_t>(std::countr_one(in));
    }
  }
  return n;
}
#endif

}  // namespace

std::size_t length_of_run(std::string_view held, run_of run) {
  constexpr std::size_t word = sizeof(u64);
  std::size_t n = 0;
#if defined(__SSE2__)
  bool ended = false;
  n = vector_run_length(held, run, ended);
  if (ended) return n;
#else
  // 32 bytes a round, the words tested one by one only in the round that ends the run (16 a
  // round, the ten million digits take 1.1 times as long). With SSE2 the blocks leave fewer
  // than 16 bytes for the words.
  constexpr std::size_t step = 4 * word;
  for (; n + step <= held.size(); n += step) {
    u64 outside[4];
    for (std::size_t i = 0; i < 4; ++i) {
      outside[i] = outside_run(past_zeros(held.data() + n + i * word), run);
    }
    if ((outside[0] | outside[1] | outside[2] | outside[3]) != 0) break;
  }
#endif
  for (; n + word <= held.size(); n += word) {
    const u64 outside = outside_run(past_zeros(held.data() + n), run);
    if (outside != 0) return n + (static_cast<unsigned>(std::countr_zero(outside)) >> 3);
  }
  while (n < held.size() && is_in_run(static_cast<unsigned char>(held[n]), run)) ++n;
  return n;
}

#if defined(__SSE_MATH__) && defined(__GNUC__)
const bool float_state_from_register = true;
bool float_arithmetic_rounds_to_nearest() {
  if (FLT_EVAL_METHOD != 0) return false;
  // MXCSR as it starts: round to nearest, no flush-to-zero or denormals-are-zero, every
  // exception masked. The flags below bit 6 are what earlier arithmetic left.
  constexpr unsigned flags = 0x3f, start = 0x1f80;
  return (__builtin_ia32_stmxcsr() & ~flags) == start;
}
#elif defined(__aarch64__) && defined(__GNUC__) && !defined(__clang__)
const bool float_state_from_register = true;
bool float_arithmetic_rounds_to_nearest() {
  // FPCR: the rounding mode, flush-to-zero and the trap enables all zero, as it starts.
  constexpr unsigned rounding = 3u << 22, flush_to_zero = 1u << 24, traps = 0x9f00;
  return (__builtin_aarch64_get_fpcr() & (rounding | flush_to_zero | traps)) == 0;
}
#else
const bool float_state_from_register = false;
bool float_arithmetic_rounds_to_nearest() {
  if (FLT_EVAL_METHOD != 0) return false;
  // One and three quarters of its last place: rounded up only to nearest or upward; minus
  // one and as much, down only to nearest or downward. Volatile, so that both are done here.
  volatile float one = 1, minus_one = -1, three_quarters = 0x1.8p-24f;
  return one + three_quarters == 0x1.000002p0f && minus_one - three_quarters == -0x1.000002p0f;
}
#endif
