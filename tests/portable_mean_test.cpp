#include "portable_mean.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <utility>

#include "hard_triples.hpp"

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The integer path against the hardware's, where the hardware has the 64-bit significand.
float native_mean(float n1, float n2, float n3) {
  long double sum = static_cast<long double>(n1) + n2;
  sum += n3;
  return static_cast<float>(sum / 3);
}

constexpr bool native_is_extended = LDBL_MANT_DIG == 64;

TEST(PortableMean, KnownMeans) {
  EXPECT_EQ(portable_mean_of_three(7, 8, 9), 8.0f);
  EXPECT_EQ(portable_mean_of_three(16777216, 1, 1), 5592406.0f);
  // The little 2^-30 survives a 64-bit sum and decides the quotient's tie upwards...
  EXPECT_EQ(portable_mean_of_three(25165832, -0.5f, 0x1p-30f), 8388611.0f);
  // ...while 2^-45 falls below the 64th bit and the tie goes to even.
  EXPECT_EQ(portable_mean_of_three(25165832, -0.5f, 0x1p-45f), 8388610.0f);
  EXPECT_EQ(portable_mean_of_three(50331648, 3, 0), 16777216.0f);  // a tie between floats
  EXPECT_EQ(bits(portable_mean_of_three(-0.0f, -0.0f, -0.0f)), bits(-0.0f));
  EXPECT_EQ(bits(portable_mean_of_three(-0.0f, 0.0f, -0.0f)), bits(0.0f));
  EXPECT_EQ(bits(portable_mean_of_three(5, -5, 0)), bits(0.0f));
  const float largest = std::numeric_limits<float>::max();
  EXPECT_EQ(portable_mean_of_three(largest, largest, largest), largest);
  EXPECT_EQ(portable_mean_of_three(-largest, -largest, -largest), -largest);
  const float smallest = std::numeric_limits<float>::denorm_min();
  EXPECT_EQ(portable_mean_of_three(smallest, smallest, smallest), smallest);
  EXPECT_EQ(portable_mean_of_three(smallest, 0, 0), 0.0f);  // a third rounds down to zero
  EXPECT_EQ(portable_mean_of_three(smallest, smallest, 0), smallest);  // two thirds round up
}

// Compares the two paths, reporting the first few triples on which they differ.
class AgreesWithExtendedPrecision : public testing::Test {
 protected:
  void SetUp() override {
    if (!native_is_extended) GTEST_SKIP() << "no 64-bit-significand long double here";
  }
  void TearDown() override { EXPECT_EQ(mismatches_, 0); }

  void compare(float n1, float n2, float n3) {
    const float want = native_mean(n1, n2, n3);
    const float got = portable_mean_of_three(n1, n2, n3);
    if (bits(got) != bits(want) && ++mismatches_ <= 10) {
      ADD_FAILURE() << std::hexfloat << n1 << ", " << n2 << ", " << n3 << ": got " << got
                    << ", want " << want;
    }
  }

 private:
  int mismatches_ = 0;
};

TEST_F(AgreesWithExtendedPrecision, OnHardCases) {
  hard_triples triples(20261221);
  for (int i = 0; i < 2'000'000; ++i) {
    float n1, n2, n3;
    triples.next(n1, n2, n3);
    compare(n1, n2, n3);
  }
}

// n1 + n2 as a run of ones, then n3 far above or below it, so that the second sum's last
// bits fall past the 128 that are lined up, and cancellation shifts what is left.
TEST_F(AgreesWithExtendedPrecision, OnRunsOfOnesAtEveryGap) {
  for (int ones = 1; ones <= 70; ++ones) {
    for (int gap = -72; gap <= 72; ++gap) {
      for (const std::uint32_t significand : {1u, 3u, (1u << 24) - 1, (1u << 23) + 1}) {
        for (const bool negative : {false, true}) {
          compare(0x1p20f, -std::ldexp(1.0f, 20 - ones),
                  make_float(negative, 20 + gap, significand));
        }
      }
    }
  }
}

}  // namespace
