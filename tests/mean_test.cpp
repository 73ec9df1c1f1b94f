#include "mean.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "mean_text.hpp"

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

INSTANTIATE_TEST_SUITE_P(
    Marks, MeanOfThree,
    testing::Values(mean_case{7, 8, 9, "8.00"}, mean_case{10, 15, 20, "15.00"},
                    mean_case{1, 1, 2, "1.33"}, mean_case{1, 2, 2, "1.67"},
                    mean_case{0.1f, 0.2f, 0.3f, "0.20"}, mean_case{-3, 0, 0, "-1.00"},
                    mean_case{7.5f, 8, 9, "8.17"}, mean_case{7, 8.5f, 9, "8.17"},
                    mean_case{7, 8, 9.5f, "8.17"}, mean_case{0, 0, 0, "0.00"},
                    mean_case{-0.0f, -0.0f, -0.0f, "-0.00"}, mean_case{-0.01f, 0, 0, "-0.00"}));

INSTANTIATE_TEST_SUITE_P(
    Precision, MeanOfThree,
    testing::Values(
        // A float sum would lose both ones and give 5592405.50.
        mean_case{two_24, 1, 1, "5592406.00"}, mean_case{1, two_24, 1, "5592406.00"},
        // The sum is 3 * 8388610.5 and a little: a double sum drops the little, and the
        // quotient, then exactly halfway, goes to the even 8388610.
        mean_case{25165832, -0.5f, 0x1p-30f, "8388611.00"},
        // Here the little is below the 64th bit, and the tie stands; 113 bits would keep it.
        mean_case{25165832, -0.5f, 0x1p-45f, "8388610.00"},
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
    testing::Values(exact_case{7, 8, 9, 8}, exact_case{two_24, 1, 1, 5592406},
                    // The little 2^-30 survives a 64-bit sum and decides the quotient's tie
                    // upwards, while 2^-45 falls below the 64th bit and the tie goes to even.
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
                    exact_case{1e30f, 1, -1e30f, 0.0f}, exact_case{1, 0x1p-100f, 2, 1}));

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

}  // namespace
