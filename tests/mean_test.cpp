#include "mean.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "mean_text.hpp"
#include "test_hooks.hpp"

namespace {

struct mean_case {
  float n1, n2, n3;
  std::string text;
};

void PrintTo(const mean_case& c, std::ostream* os) {
  *os << c.n1 << ", " << c.n2 << ", " << c.n3 << " -> " << c.text;
}

std::string text_of(float mean) {
  char buffer[mean_text_size];
  return std::string(buffer, format_mean(mean, buffer));
}

class MeanOfThree : public testing::TestWithParam<mean_case> {};

TEST_P(MeanOfThree, IsWrittenWithTwoDecimals) {
  const mean_case& c = GetParam();
  EXPECT_EQ(text_of(mean_of_three(c.n1, c.n2, c.n3)), c.text);
}

constexpr float two_24 = 16777216.0f;

// The examples shared with the tests in Python, each line of example_means.txt made
// {mark, mark, mark, "mean"}.
const mean_case example_means[] = {
#include "example_means.inc"
};

INSTANTIATE_TEST_SUITE_P(Examples, MeanOfThree, testing::ValuesIn(example_means));

INSTANTIATE_TEST_SUITE_P(
    Precision, MeanOfThree,
    testing::Values(
        // A float sum would lose both ones and give 5592405.50.
        mean_case{1, two_24, 1, "5592406.00"}, mean_case{1, 1, two_24, "5592406.00"},
        mean_case{1e30f, 1e30f, 1e30f, "1000000015047466219876688855040.00"},
        mean_case{3.4028234663852886e38f, 3.4028234663852886e38f, 3.4028234663852886e38f,
                  "340282346638528859811704183484516925440.00"},
        mean_case{-3.4028234663852886e38f, -3.4028234663852886e38f, -3.4028234663852886e38f,
                  "-340282346638528859811704183484516925440.00"},
        mean_case{1.4e-45f, 1.4e-45f, 1.4e-45f, "0.00"}));

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

struct exact_case {
  float n1, n2, n3;
  float mean;
};

void PrintTo(const exact_case& c, std::ostream* os) {
  *os << std::hexfloat << c.n1 << ", " << c.n2 << ", " << c.n3 << " -> " << c.mean;
}

class MeanBits : public testing::TestWithParam<exact_case> {};

// Bit for bit, so that -0 where +0 is due shows, as "-0.00" would.
TEST_P(MeanBits, AreExactlyTheX87s) {
  const exact_case& c = GetParam();
  EXPECT_EQ(bits(mean_of_three(c.n1, c.n2, c.n3)), bits(c.mean));
}

constexpr float largest = std::numeric_limits<float>::max();
constexpr float smallest = std::numeric_limits<float>::denorm_min();

INSTANTIATE_TEST_SUITE_P(
    Known, MeanBits,
    testing::Values(exact_case{7, 8, 9, 8},
                    // The sum is 3 * 8388610.5 and a little. The little 2^-30 survives a
                    // 64-bit sum (a double sum drops it) and decides the quotient's tie
                    // upwards, while 2^-45 falls below the 64th bit and the tie goes to even
                    // (113 bits would keep it).
                    exact_case{25165832, -0.5f, 0x1p-30f, 8388611},
                    exact_case{25165832, -0.5f, 0x1p-45f, 8388610},
                    exact_case{25165830, 1.5f, 0x1p-30f, 8388611},
                    exact_case{50331648, 3, 0, 16777216},  // a tie between floats
                    exact_case{-0.0f, -0.0f, -0.0f, -0.0f}, exact_case{-0.0f, 0.0f, -0.0f, 0.0f},
                    exact_case{5, -5, 0, 0.0f}, exact_case{5, -5, -0.0f, 0.0f},
                    exact_case{-5, 5, -0.0f, 0.0f}, exact_case{largest, largest, largest, largest},
                    exact_case{-largest, -largest, -largest, -largest},
                    exact_case{smallest, smallest, smallest, smallest},
                    exact_case{smallest, 0, 0, 0.0f},  // a third rounds down to zero
                    exact_case{-smallest, 0, 0, -0.0f},
                    exact_case{smallest, smallest, 0, smallest},  // two thirds round up
                    // Far apart: the sum is rounded, not exact.
                    exact_case{1e30f, 1, -1e30f, 0.0f}, exact_case{1, 0x1p-100f, 2, 1},
                    // The third 128 bits below the first sum: past the bits lined up, where
                    // only its being there counts.
                    exact_case{-0x1.a86266p+58f, 0x1.f98c4ep+60f, -0x1.219606p-68f,
                               0x1.0a4d24p+59f},
                    // A sum that carries out of the top bit, with the first sum's last bit
                    // far below: the bits move down by one, and that last one decides.
                    exact_case{-0x1.291dap-55f, 0x1.9da8e2p+6f, 0x1.d6e542p+8f, 0x1.7edfa6p+7f}));

}  // namespace

namespace {

std::string c_library_text(float f) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(f));
  return text;
}

// The formatter's own arithmetic against the C library, over floats of every exponent and
// over eighths, whose halves of a hundredth are exact ties.
TEST(FormatMean, WritesWhatTheCLibraryWrites) {
  int differences = 0;
  auto compare = [&](float f) {
    const std::string want = c_library_text(f);
    if (const std::string got = text_of(f); got != want && ++differences <= 10) {
      ADD_FAILURE() << "bits " << std::hex << std::bit_cast<std::uint32_t>(f) << ": got " << got
                    << ", want " << want;
    }
  };
  for (std::uint64_t pattern = 0; pattern <= 0xffffffff; pattern += 4093) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(pattern));
    if (std::isfinite(f)) compare(f);
  }
  for (int eighths = -200000; eighths <= 200000; ++eighths) compare(eighths / 8.0f);
  // A mean is finite: the largest float is the largest text.
  for (float f : {0.005f, 0.015f, 0.125f, 0.375f, 1e-40f, -0.0f, 1.8446744e19f, 1.8446746e19f,
                  4.2949673e9f, 7.2057594e16f, 7.2057602e16f, largest}) {
    compare(f);
    compare(-f);
  }
  EXPECT_EQ(differences, 0);
}

// Means of 5 to 16 whole digits are written from words of 8 digits: every digit at every place
// of up to 8, a zero first among them, with a fraction and without, of either sign; above 2^24
// the floats near such numbers, and a sweep of every binade to 2^54; against the C library.
TEST(FormatMean, WritesEveryDigitAtEveryPlaceOfUpToSixteenWholeDigits) {
  auto compare = [](float f) {
    EXPECT_EQ(text_of(f), c_library_text(f)) << std::hexfloat << f;
    EXPECT_EQ(text_of(-f), c_library_text(-f)) << std::hexfloat << f;
  };
  for (int length = 5; length <= 16; ++length) {
    for (int place = 0; place < length; ++place) {
      for (int digit = 0; digit <= 9; ++digit) {
        std::string whole = std::string("3141592653589793").substr(0, length);
        whole[place] = static_cast<char>('0' + digit);
        for (const char* fraction : {".00", ".25", ".75", ".995"}) {
          compare(std::stof(whole + fraction));
        }
      }
    }
  }
  for (int exponent = 24; exponent < 54; ++exponent) {
    for (std::uint32_t fraction = 0; fraction < (1u << 23); fraction += 2039) {
      compare(std::bit_cast<float>(static_cast<std::uint32_t>(exponent + 127) << 23 | fraction));
    }
  }
  for (float f : {9999.995f, 10000.0f, 99999.99f, 1e7f, 99999992.0f, 1e8f, 1e16f, 9.999999e15f}) {
    compare(f);
  }
}

}  // namespace

namespace {

// Floats within 37 binary places of each other, marks among them, take a shortcut: their sum,
// exact in 63 bits, and one division. The general path, which takes any floats, must give the
// same bits on every processor; the known mean, where there is one, pins both. So must the
// mean of marks from the sum of their units, where mean_of_units forms one.
struct shortcut_case {
  float n1, n2, n3;
  float mean = 0;  // 0: the general path's result alone is what is due
};

void PrintTo(const shortcut_case& c, std::ostream* os) {
  *os << std::hexfloat << c.n1 << ", " << c.n2 << ", " << c.n3;
}

// Where all three are marks: the mean from their units, when their sum in units is large
// enough for mean_of_units, as its bits; else the bits given.
std::uint32_t bits_by_units(float n1, float n2, float n3, std::uint32_t otherwise) {
  std::int64_t total = 0;
  for (const float n : {n1, n2, n3}) {
    const auto value = std::bit_cast<std::uint32_t>(n);
    const std::int64_t units = units_of_mark(value);
    if (units == 0 && (value << 1) != 0) return otherwise;  // not a mark
    total += units;
  }
  float mean;
  return mean_of_units(total, mean) ? bits(mean) : otherwise;
}

class ShortcutForNearExponents : public testing::TestWithParam<shortcut_case> {};

TEST_P(ShortcutForNearExponents, GivesTheGeneralPathsBits) {
  const shortcut_case& c = GetParam();
  const float mean = mean_of_three(c.n1, c.n2, c.n3);
  const float general = general_mean_of_three(c.n1, c.n2, c.n3);
  EXPECT_EQ(bits(mean), bits(general)) << std::hexfloat << mean << " against " << general;
  EXPECT_EQ(bits_by_units(c.n1, c.n2, c.n3, bits(general)), bits(general)) << "by units";
  if (c.mean != 0) {
    EXPECT_EQ(bits(mean), bits(c.mean)) << std::hexfloat << mean;
  }
}

constexpr float below_2_21 = 0x1.fffffep20f;

constexpr float least_subnormal = std::numeric_limits<float>::denorm_min();
constexpr float infinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Marks, ShortcutForNearExponents,
    testing::Values(
        // The quotient's dropped bits are exactly half its last place, and only the remainder
        // of the division by 3 tells that it lies above: 0x1.555558p-12 without it.
        shortcut_case{0x1.fcp-11f, 0x1.000162p-17f, 0, 0x1.55555ap-12f},
        shortcut_case{-0x1.fcp-11f, -0x1.000162p-17f, -0.0f, -0x1.55555ap-12f},
        // Ties of the quotient: with no remainder, to even, down and up; with a remainder of
        // one or two units of 2^-40, up, whether the float's last bit was even or odd.
        shortcut_case{0x1.3798dcp-3f, 0x1.007p-17f, -0x1p-17f, 0x1.9f767cp-5f},
        shortcut_case{0x1.8b2354p-4f, 0x1.001p-17f, -0x1p-17f, 0x1.076ce4p-5f},
        shortcut_case{0x1.3798dcp-3f, 0x1.007002p-17f, -0x1p-17f, 0x1.9f767ep-5f},
        shortcut_case{0x1.3d30a8p+6f, 0x1.e00004p-17f, -0x1p-17f, 0x1.a6eb8ep+4f},
        shortcut_case{-0x1.3c9a66p-10f, -0x1.000022p-17f, 0x1p-17f, -0x1.a62334p-12f},
        // Zeros, the least mark and the largest, alone and together, of both signs.
        shortcut_case{0, 0, 0x1p-17f}, shortcut_case{0x1p-17f, 0x1p-17f, 0x1p-17f},
        shortcut_case{-0x1p-17f, 0, -0.0f}, shortcut_case{below_2_21, below_2_21, below_2_21},
        shortcut_case{-below_2_21, -below_2_21, -below_2_21},
        shortcut_case{below_2_21, 0x1p-17f, 0}, shortcut_case{below_2_21, -0x1p-17f, 0},
        shortcut_case{below_2_21, -below_2_21, 0x1p-17f},
        // Sums either side of 2^30 units (2^-10), below which the general path takes over,
        // some of them left by cancellation.
        shortcut_case{0x1p-10f, 0, 0}, shortcut_case{0x1.fffffep-11f, 0, 0},
        shortcut_case{0x1.fffffep-11f, 0x1p-17f, -0x1.fffffep-18f},
        shortcut_case{5, -0x1.3ffep2f, 0}, shortcut_case{5, -0x1.3fffep2f, 0x1p-17f},
        // Mixed signs, and sums either side of top bits 11, where the quotient's top bit moves.
        shortcut_case{7, -8, 9}, shortcut_case{-7.5f, 8, -9}, shortcut_case{0x1.8p20f, 0, 0},
        shortcut_case{0x1.7ffffep20f, 0x1p-17f, 0}, shortcut_case{19.99f, 0.01f, -0x1p-17f}));

INSTANTIATE_TEST_SUITE_P(
    Exponents, ShortcutForNearExponents,
    testing::Values(
        // 38 binary places apart, the most the shortcut takes, and 39, which the general path
        // takes; all 24 bits set, so that a sum of three with one place more would not fit in
        // 63 bits.
        shortcut_case{0x1.fffffep38f, 0x1.fffffep38f, 0x1.fffffep0f},
        shortcut_case{0x1.fffffep38f, 0x1.fffffep38f, 0x1.fffffep-1f},
        shortcut_case{0x1.fffffep39f, 0x1.fffffep39f, 0x1.fffffep0f},
        shortcut_case{-0x1.fffffep38f, -0x1.fffffep38f, -0x1.fffffep0f},
        shortcut_case{0x1.fffffep38f, -0x1.fffffep38f, 0x1.fffffep0f, 0x1.555554p-1f},
        // A sum from 2^62 of the least one's last place, shifted up by one place alone: the
        // quotient's dropped bits are then exactly half its last place, and only the remainder
        // of the division by 3 tells that it lies above.
        shortcut_case{0x1.fffffep-88f, 0x1.ep-110f, 0x1p-149f, 0x1.55555ap-89f},
        // Whole numbers of 7 and 8 digits with decimals, as typed.
        shortcut_case{98890227.0f, 4670280, 94130.8f}, shortcut_case{1156156, 66.187f, 7027625},
        shortcut_case{9384970, 1.02993f, 6256439}, shortcut_case{8999377, 5870846, 2742315},
        // The largest floats, whose mean is the largest again or, of a sum rounded past it,
        // infinity; subnormals, whose mean may be one too.
        shortcut_case{largest, largest, largest, largest},
        shortcut_case{largest, largest, 0x1p104f},
        shortcut_case{least_subnormal, least_subnormal, least_subnormal, least_subnormal},
        shortcut_case{least_subnormal, 0, 0},
        shortcut_case{least_subnormal, 2 * least_subnormal, 0},
        shortcut_case{0x1p-126f, -least_subnormal, 0x1p-120f},
        shortcut_case{0x1.fffffcp-127f, 0x1p-126f, least_subnormal},
        // Left to the general path: a sum of zero, with its sign, and infinities.
        shortcut_case{1, -1, 0}, shortcut_case{-1, 1, -0.0f}, shortcut_case{-0.0f, -0.0f, -0.0f},
        shortcut_case{0x1p-149f, -0x1p-149f, -0.0f}, shortcut_case{infinity, 1, 1},
        shortcut_case{infinity, infinity, infinity}, shortcut_case{-infinity, 0, 0}));

// A mark: zero, or a float from 2^-17 to below 2^21 of either sign, most often with few
// significant bits as typed marks have, sometimes with all 24.
float random_mark(std::mt19937_64& random) {
  if (random() % 8 == 0) return random() % 2 ? -0.0f : 0.0f;
  const int exponent = static_cast<int>(random() % 38) - 17;  // of the leading bit
  const int bits_kept = random() % 2 ? 24 : static_cast<int>(random() % 24) + 1;
  const std::uint32_t significand =
      (1u << 23) | (static_cast<std::uint32_t>(random()) & 0x7fffff & (~0u << (24 - bits_kept)));
  const float f = std::ldexp(static_cast<float>(significand), exponent - 23);
  return random() % 2 ? -f : f;
}

// Marks as units of 2^-40; units has at most 24 significant bits.
float from_units(std::uint64_t units, bool negative) {
  const float f = std::ldexp(static_cast<float>(units), -40);
  return negative ? -f : f;
}

// A float of any exponent, or zero, of either sign: those of one triple (the same i) near each
// other, within 55 binary places, a quarter of the triples more than 37 apart; with few
// significant bits, or all 24.
float near_float(std::mt19937_64& random, int i) {
  if (random() % 16 == 0) return random() % 2 ? -0.0f : 0.0f;
  const int base = static_cast<int>(std::uint64_t(i) * 0x9e3779b97f4a7c15u >> 56) - 128;
  const int exponent = std::clamp(base + static_cast<int>(random() % 56), -149, 127);
  const int bits_kept = random() % 2 ? 24 : static_cast<int>(random() % 24) + 1;
  const std::uint32_t significand =
      (1u << 23) | (static_cast<std::uint32_t>(random()) & 0x7fffff & (~0u << (24 - bits_kept)));
  const float f = std::ldexp(static_cast<float>(significand), exponent - 23);
  return random() % 2 ? -f : f;
}

// Random marks, floats near each other, and triples built so that the quotient is halfway between
// two floats: q = (2k + 1) * 2^(d - 1), with d the bits it drops. The sum 3q + r, r of 0 to 2
// units, is split into its top 24 bits, then the rest and r on 2^-17, which the third mark takes
// away.
TEST(ShortcutForNearExponents, GivesTheGeneralPathsBitsOnASeededSweep) {
  std::mt19937_64 random(20261221);
  int mismatches = 0;
  auto compare = [&](float n1, float n2, float n3) {
    const float fast = mean_of_three(n1, n2, n3), general = general_mean_of_three(n1, n2, n3);
    const std::uint32_t by_units = bits_by_units(n1, n2, n3, bits(general));
    if ((bits(fast) != bits(general) || by_units != bits(general)) && ++mismatches <= 10) {
      ADD_FAILURE() << std::hexfloat << n1 << ", " << n2 << ", " << n3 << ": " << fast << " and "
                    << std::bit_cast<float>(by_units) << " against " << general;
    }
  };
  constexpr std::uint64_t least_mark = std::uint64_t{1} << 23;  // 2^-17 in units
  for (int i = 0; i < 400'000; ++i) {
    compare(random_mark(random), random_mark(random), random_mark(random));
    const std::uint64_t odd = (std::uint64_t{1} << 24) | (random() & 0xfffffe) | 1;
    const int d = 5 + static_cast<int>(random() % 17);
    const std::uint64_t sum = 3 * odd, remainder = random() % 3;
    const int low_bits = std::bit_width(sum) - 24;
    const std::uint64_t low = sum & ((std::uint64_t{1} << low_bits) - 1);
    const bool negative = random() % 2;
    compare(from_units((sum - low) << (d - 1), negative),
            from_units(least_mark + (low << (d - 1)) + remainder, negative),
            from_units(least_mark, !negative));
    compare(near_float(random, i), near_float(random, i), near_float(random, i));
  }
  EXPECT_EQ(mismatches, 0);
}

// The text of a sum of marks' units, formed from the sum, is the text of its float mean; or
// 0, near a halfway point of the hundredths, out of the units' range and from 10,000 on: around
// every halfway point of means below 100 and every seventh one up to 10,000, either sign, at
// the range's ends, and on seeded sweeps, of which only a small share may be left to the
// float.
TEST(FormatMeanOfUnits, WritesTheTextOfTheFloatMean) {
  std::size_t formed = 0, left = 0;
  auto check = [&](std::int64_t total) {
    char buffer[mean_text_size];
    const std::size_t n = format_mean_of_units(total, buffer);
    float mean;
    if (!mean_of_units(total, mean)) {
      EXPECT_EQ(n, 0u) << total;
      return;
    }
    ++(n == 0 ? left : formed);
    if (n != 0) {
      EXPECT_EQ(std::string(buffer, n), text_of(mean)) << total;
    }
  };
  constexpr std::int64_t unit = std::int64_t{1} << 40;
  for (std::int64_t hundredths = 0; hundredths < 10000 * 100;
       hundredths += hundredths < 100 * 100 ? 1 : 7) {
    // 3 times the mean (hundredths + 1/2) / 100, in units, and near it: the float's step
    // there is about 2^-24 of it.
    const std::int64_t halfway = (2 * hundredths + 1) * 3 * unit / 200;
    const std::int64_t step = std::max<std::int64_t>(halfway >> 23, 1);
    for (const std::int64_t offset : {0, 1, 2, 3, -1, -2, -3}) {
      for (const std::int64_t near : {offset, offset * step, offset * 4 * step}) {
        check(halfway + near);
        check(-(halfway + near));
      }
    }
  }
  for (const std::int64_t edge :
       {std::int64_t{1} << 30, (std::int64_t{1} << 30) - 1, std::int64_t{1} << 57,
        (std::int64_t{1} << 57) - 1, 300 * unit - 1, 300 * unit, 3 * unit * 99'995 / 1000,
        30'000 * unit - 1, 30'000 * unit, 29'999 * unit + 985 * unit / 1000}) {
    check(edge);
    check(-edge);
  }
  left = formed = 0;
  std::mt19937_64 random(20270102);
  for (int i = 0; i < 200'000; ++i) {
    const int bits = std::uniform_int_distribution<int>(30, 54)(random);  // below 10,000
    const auto total = static_cast<std::int64_t>(random() >> (64 - bits));
    check(i % 2 == 0 ? total : -total);
  }
  EXPECT_LT(100 * left, formed) << "left to the float";
  // Sums up to the largest of marks, 3 * 2^61 units, where 100 times the sum does not fit in
  // 64 bits: none is formed from the sum, as none is below 10,000.
  for (int i = 0; i < 100'000; ++i) {
    const int bits = std::uniform_int_distribution<int>(56, 62)(random);
    const auto total = static_cast<std::int64_t>(random() >> (64 - bits) | 1ULL << (bits - 1));
    char buffer[mean_text_size];
    EXPECT_EQ(format_mean_of_units(i % 2 == 0 ? total : -total, buffer), 0u) << total;
  }
}

}  // namespace
