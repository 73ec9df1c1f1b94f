// The program's integer mean against the hardware's, where the hardware has a 64-bit
// significand (x87); skipped everywhere else.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "hard_triples.hpp"
#include "mean.hpp"
#include "x87.hpp"

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Compares the two, reporting the first few triples on which they differ.
class AgreesWithX87 : public testing::Test {
 protected:
  void SetUp() override {
    if (!has_x87_extended) GTEST_SKIP() << "no 64-bit-significand long double here";
  }
  void TearDown() override { EXPECT_EQ(mismatches_, 0); }

  void compare(float n1, float n2, float n3) {
    const float want = x87_mean(n1, n2, n3);
    const float got = mean_of_three(n1, n2, n3);
    if (bits(got) != bits(want) && ++mismatches_ <= 10) {
      ADD_FAILURE() << std::hexfloat << n1 << ", " << n2 << ", " << n3 << ": got " << got
                    << ", want " << want;
    }
  }

 private:
  int mismatches_ = 0;
};

TEST_F(AgreesWithX87, OnHardCases) {
  hard_triples triples(20261221);
  for (int i = 0; i < 2'000'000; ++i) {
    float n1, n2, n3;
    triples.next(n1, n2, n3);
    compare(n1, n2, n3);
  }
}

// n1 + n2 as a run of ones, then n3 far above or below it, so that the second sum's last
// bits fall past the 128 that are lined up, and cancellation shifts what is left.
TEST_F(AgreesWithX87, OnRunsOfOnesAtEveryGap) {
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

// Marks, and the edges of the exact sum of marks: values at and either side of 2^-17 and 2^21,
// and sums either side of 2^-10, below which the mean of units leaves the mean to
// mean_of_three, some of them left by cancellation.
TEST_F(AgreesWithX87, OnMarksAndTheEdgesOfTheExactSum) {
  const float values[] = {0,
                          7,
                          8.5f,
                          19.99f,
                          0.01f,
                          0x1p-17f,
                          0x1.000002p-17f,
                          0x1.fffffep-18f,
                          0x1p-10f,
                          0x1.fffffep-11f,
                          0x1.8p-10f,
                          0x1.fffffep20f,
                          0x1p21f,
                          4.999755859375f,  // 5 - 2^-12, which with -5 leaves 2^-12
                          5,
                          1e-6f,
                          3.0e6f,
                          0x1.fffffep-1f};
  for (const float a : values) {
    for (const float b : values) {
      for (const float c : values) {
        for (int signs = 0; signs < 8; ++signs) {
          compare(signs & 1 ? -a : a, signs & 2 ? -b : b, signs & 4 ? -c : c);
        }
      }
    }
  }
}

}  // namespace
