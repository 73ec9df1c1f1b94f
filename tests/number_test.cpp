#include "number.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text_source.hpp"

namespace {

struct read_case {
  std::string input;
  reply expected;
  std::uint32_t bits;  // of the float read, when a number is expected
  std::string unread;
};

void PrintTo(const read_case& c, std::ostream* os) {
  *os << testing::PrintToString(c.input.substr(0, 60));
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

const std::string zeros_1000(1000, '0');
// 2^-150, exactly: halfway between zero and the smallest subnormal.
const std::string half_subnormal =
    "7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319"
    "094181060791015625e-46";

class ReadNumber : public testing::TestWithParam<read_case> {};

// The float step is taken only where float arithmetic rounds to nearest; every case is read
// with it and without it, to the same bits. The bytes lie in a buffer of their exact size, so
// that a read past them is caught by the sanitizer.
std::vector<bool> float_steps() {
  if (float_arithmetic_rounds_to_nearest()) return {false, true};
  return {false};
}

TEST_P(ReadNumber, ReadsTheLongestNumberAndLeavesTheRest) {
  const read_case& c = GetParam();
  for (const bool float_step : float_steps()) {
    SCOPED_TRACE(float_step ? "float step allowed" : "integers only");
    const std::unique_ptr<char[]> exact(new char[c.input.size()]);
    c.input.copy(exact.get(), c.input.size());
    text_source in{{exact.get(), c.input.size()}};
    float value = -12345.0f;
    const reply got = scan_number(in, float_step, value);
    ASSERT_EQ(got, c.expected);
    if (got == reply::number) {
      EXPECT_EQ(bits(value), c.bits) << value;
    } else {
      EXPECT_EQ(value, -12345.0f) << "a value was written without a number";
    }
    EXPECT_EQ(in.text.substr(in.position), c.unread);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, ReadNumber,
    testing::Values(
        read_case{"7", reply::number, bits(7), ""},
        read_case{" \t\r\n\v\f 7\n8", reply::number, bits(7), "\n8"},
        read_case{"+1", reply::number, bits(1), ""},
        read_case{"-0", reply::number, bits(-0.0f), ""},
        read_case{"5.", reply::number, bits(5), ""}, read_case{".5", reply::number, bits(0.5f), ""},
        read_case{"-.25x", reply::number, bits(-0.25f), "x"},
        read_case{"7,5", reply::number, bits(7), ",5"},
        // The byte after '9' is no digit, before the point or after the first 19 digits.
        read_case{"7:5", reply::number, bits(7), ":5"},
        read_case{std::string(20, '1') + ":", reply::number, bits(11111111111111111111.0f), ":"},
        read_case{"1.2.3", reply::number, bits(1.2f), ".3"},
        read_case{"1E3 ", reply::number, bits(1000), " "},
        read_case{"25e-2", reply::number, bits(0.25f), ""},
        read_case{"1e+x", reply::number, bits(1), "e+x"},
        read_case{"1e-", reply::number, bits(1), "e-"},
        read_case{"1e", reply::number, bits(1), "e"},
        read_case{"1ee5", reply::number, bits(1), "ee5"},
        read_case{"0x1p3", reply::number, bits(0), "x1p3"},
        read_case{"00012.50", reply::number, bits(12.5f), ""},
        // Leading zeros fill the first digits, then are let go, as often as they fill them.
        read_case{"0000000000000000000 ", reply::number, bits(0), " "},
        read_case{"0." + std::string(18, '0') + "x", reply::number, bits(0), "x"},
        read_case{std::string(38, '0') + "7", reply::number, bits(7), ""},
        read_case{"-007.5 x", reply::number, bits(-7.5f), " x"},
        read_case{"1234567890123456789 ", reply::number, bits(1234567890123456789.0f), " "},
        read_case{"12345678901234567890 ", reply::number, bits(12345678901234567890.0f), " "},
        // Long on either side of the point.
        read_case{std::string(23, '1') + "." + std::string(20, '5'), reply::number,
                  bits(11111111111111111111111.5f), ""},
        read_case{"-" + std::string(22, '1') + "." + std::string(20, '5'), reply::number,
                  bits(-1111111111111111111111.5f), ""},
        read_case{"0.0000000001", reply::number, bits(1e-10f), ""},
        read_case{"0.00000000001", reply::number, bits(1e-11f), ""},
        read_case{"16777215.5", reply::number, bits(16777216.0f), ""},
        read_case{std::string("8.5\0", 4), reply::number, bits(8.5f), std::string("\0", 1)},
        read_case{"1e0000000000000000001", reply::number, bits(10), ""}));

INSTANTIATE_TEST_SUITE_P(Refused, ReadNumber,
                         testing::Values(read_case{"+\n7", reply::refused, 0, "7"},
                                         read_case{".\n", reply::refused, 0, ""},
                                         read_case{"-.", reply::refused, 0, ""},
                                         read_case{"+ 5\n6", reply::refused, 0, "6"},
                                         read_case{"abc 5\n\n6", reply::refused, 0, "\n6"},
                                         read_case{",5", reply::refused, 0, ""},
                                         // Neither a sign nor white space, though below '+'
                                         // or, as a shift count, alike one.
                                         read_case{"!5\n7", reply::refused, 0, "7"},
                                         read_case{"I5\n7", reply::refused, 0, "7"},
                                         read_case{"inf\n", reply::refused, 0, ""},
                                         read_case{"nan\n1", reply::refused, 0, "1"},
                                         read_case{std::string("\0\n1", 3), reply::refused, 0, "1"},
                                         read_case{"\xc3\xa9\n1", reply::refused, 0, "1"}));

INSTANTIATE_TEST_SUITE_P(End, ReadNumber,
                         testing::Values(read_case{"", reply::end, 0, ""},
                                         read_case{" \n\t\r\n ", reply::end, 0, ""}));

INSTANTIATE_TEST_SUITE_P(
    Rounding, ReadNumber,
    testing::Values(
        // 2^24 + 1 lies halfway between two floats: ties go to the even one, unless any
        // digit, however far out, says the value is above the halfway point.
        read_case{"16777217", reply::number, bits(16777216.0f), ""},
        read_case{"16777219", reply::number, bits(16777220.0f), ""},
        read_case{"16777217." + zeros_1000, reply::number, bits(16777216.0f), ""},
        read_case{"16777217." + zeros_1000 + "1", reply::number, bits(16777218.0f), ""},
        read_case{"16777216." + std::string(200, '9'), reply::number, bits(16777216.0f), ""},
        // A nonzero digit past the kept ones, before the point, still counts after it.
        read_case{"16777217" + std::string(112, '0') + "1.0e-113", reply::number, bits(16777218.0f),
                  ""},
        // Differing from 1 in the eighth decimal place is still 1.
        read_case{"1.00000001", reply::number, bits(1), ""},
        read_case{"0.99999999", reply::number, bits(1), ""},
        read_case{"0.1", reply::number, bits(0.1f), ""},
        read_case{"3.4028234663852886e38", reply::number, bits(3.4028234663852886e38f), ""},
        // Near halfway points, read by the exact comparison: the digits times a power of five,
        // then shifted up, or the halfway point shifted up; and the first product's low word
        // telling a value above its top bits.
        read_case{"1.458035683739727105622580e+31", reply::number,
                  bits(1.458035683739727105622580e+31f), ""},
        read_case{"1.503916503669148244766007168e-28", reply::number,
                  bits(1.503916503669148244766007168e-28f), ""},
        read_case{"9.109411187092759482878165983646187e-31", reply::number,
                  bits(9.109411187092759482878165983646187e-31f), ""},
        read_case{"6.067132050242865302e+35", reply::number, bits(6.067132050242865302e+35f), ""},
        // The digits, 2^96 - 1, just below the halfway point, which takes one 32-bit limb more.
        read_case{"79228162514264337593543950335e-4", reply::number,
                  bits(79228162514264337593543950335e-4f), ""},
        read_case{"340282356779733661637539395458142568447", reply::number,
                  bits(3.4028234663852886e38f), ""},
        read_case{"1" + zeros_1000 + "e-1000", reply::number, bits(1), ""},
        read_case{"0." + zeros_1000 + "1e1001", reply::number, bits(1), ""},
        // Below the normal range: subnormals, then zero.
        read_case{"1.4e-45", reply::number, 1, ""},
        read_case{"-1.17549435e-38", reply::number, bits(-1.17549435e-38f), ""},
        read_case{half_subnormal, reply::number, 0, ""},
        read_case{half_subnormal.substr(0, 106) + "000000000000000000001e-46", reply::number, 1,
                  ""},
        read_case{"7.006e-46", reply::number, 0, ""}, read_case{"7.0065e-46", reply::number, 1, ""},
        // 19 digits at the smallest point: the least power of five the products hold, 5^-64.
        read_case{"9.000000000000000000e-46", reply::number, 1, ""},
        read_case{"-1e-50", reply::number, bits(-0.0f), ""},
        read_case{"1e-99999999999999999999", reply::number, 0, ""},
        read_case{"0." + zeros_1000 + "1", reply::number, 0, ""},
        read_case{"0e99999999999", reply::number, 0, ""}));

INSTANTIATE_TEST_SUITE_P(
    TooLarge, ReadNumber,
    // Consumed whole, then handled as a reply that is not a number.
    testing::Values(read_case{"340282356779733661637539395458142568448 1\n2", reply::refused, 0,
                              "2"},
                    read_case{"-3.5e38", reply::refused, 0, ""},
                    read_case{"1e39\n2", reply::refused, 0, "2"},
                    read_case{"1" + zeros_1000 + "\n2", reply::refused, 0, "2"},
                    read_case{"1e99999999999999999999\n2", reply::refused, 0, "2"},
                    // 2^64 + 1: an exponent held in 64 bits would wrap to 1.
                    read_case{"1e18446744073709551617\n2", reply::refused, 0, "2"}));

TEST(ReadNumber, ReadsSuccessiveNumbersFromOneLine) {
  text_source in{"1 7.5\t-8e1 x 9\n10"};
  float value = 0;
  ASSERT_EQ(scan_number(in, false, value), reply::number);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(scan_number(in, false, value), reply::number);
  EXPECT_EQ(value, 7.5f);
  ASSERT_EQ(scan_number(in, false, value), reply::number);
  EXPECT_EQ(value, -80);
  ASSERT_EQ(scan_number(in, false, value), reply::refused);
  ASSERT_EQ(scan_number(in, false, value), reply::number);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(scan_number(in, false, value), reply::end);
}

TEST(ReadNumber, ReadsAMillionDigitNumber) {
  const std::string digits = "3" + std::string(1'000'000, '3') + "e-1000000";
  text_source in{digits};
  float value = 0;
  ASSERT_EQ(scan_number(in, false, value), reply::number);
  EXPECT_EQ(value, 3.3333333f);
  EXPECT_EQ(in.position, digits.size());
}

// Past the kept digits, the zeros and then the other digits are skipped in runs, 32 or 64 bytes
// at a time: here runs of every length up to 80, ending at every byte of a round, each counted to
// the digit (the exponent takes back as many: one more or less reads as 10 or 0.1), and the
// byte after them left unread.
TEST(ReadNumber, CountsEveryDigitPastTheKeptOnes) {
  for (std::size_t zeros = 0; zeros <= 80; ++zeros) {
    for (std::size_t more = 0; more <= 80; more += 1 + more / 8) {
      const std::size_t past_one = decimal::kept_digits + zeros + more;
      const std::string number = "1" + std::string(decimal::kept_digits + zeros, '0') +
                                 std::string(more, '3') + "e-" + std::to_string(past_one);
      const std::string text = number + " 7";
      text_source in{text};
      float value = 0;
      ASSERT_EQ(scan_number(in, false, value), reply::number) << zeros << " " << more;
      EXPECT_EQ(value, 1.0f) << zeros << " zeros, then " << more << " digits";
      EXPECT_EQ(in.position, number.size()) << zeros << " zeros, then " << more << " digits";
    }
  }
}

// The length of a run of zeros or of digits at the start of the held bytes, against a count
// byte by byte: every length up to 100, ended by each byte just outside the run (the digits'
// neighbours '/' and ':', '1' after zeros, a space, the bytes 0x00, 0x80 and 0xff), or by the
// end of the held bytes, with more bytes after that end that must not be read as part of it;
// the held bytes ending at each place after the ender.
// Catches a byte wrongly taken as in the run (the bound of the digits, the test of zeros), a
// word or a block of the run skipped or counted twice, and a run read past the held bytes.
TEST(LengthOfRun, CountsAsTheBytesDo) {
  const std::string enders = std::string("/:1 a.") + '\0' + '\x80' + '\xff';
  for (const run_of run : {run_of::zeros, run_of::digits}) {
    const char in_run = run == run_of::zeros ? '0' : '7';
    for (std::size_t length = 0; length <= 100; ++length) {
      std::string body(length, in_run);
      if (run == run_of::digits) {
        for (std::size_t i = 0; i < length; ++i) body[i] = static_cast<char>('0' + i * 7 % 10);
      }
      for (const char ender : enders) {
        if (run == run_of::digits && ender == '1') continue;
        // The held bytes end at each place up to 40 bytes past the ender, so that each of
        // the ways of reading (by blocks, by words, by bytes) meets it.
        const std::string held = body + ender + std::string(40, in_run);
        for (std::size_t after = 0; after <= 40; ++after) {
          EXPECT_EQ(length_of_run(std::string_view(held.data(), length + 1 + after), run), length)
              << length << " then " << static_cast<int>(static_cast<unsigned char>(ender))
              << " and " << after << " more";
        }
      }
      const std::string past_end = body + std::string(40, in_run);
      EXPECT_EQ(length_of_run(std::string_view(past_end.data(), length), run), length)
          << length << " to the end of the held bytes";
    }
  }
}

// White space tested by the halves of its mask, as 32-bit processors test it in the plain
// reader: the same answer as the whole mask's for every byte and for the end of input (-1).
// Catches a wrong bit of the low half, and ' ' (the one byte from 32) taken or lost.
TEST(IsSpace, ByHalvesOfTheMaskAnswersAsTheWholeMask) {
  for (int c = -1; c <= 0xff; ++c) {
    EXPECT_EQ(is_space_in_halves(c), is_space(c)) << c;
    EXPECT_EQ(is_space_by_halves(c), is_space(c)) << c;
  }
  EXPECT_TRUE(is_space_in_halves(' '));
  EXPECT_TRUE(is_space_in_halves('\n'));
  EXPECT_FALSE(is_space_in_halves('0'));
}

}  // namespace

void PrintTo(rounding_step s, std::ostream* os) {
  constexpr const char* names[] = {"too_large",       "zero",          "whole_number",
                                   "float_operation", "first_product", "second_product",
                                   "exact_comparison"};
  *os << names[static_cast<int>(s)];
}

namespace {

struct step_case {
  std::string input;
  rounding_step with_float_step, without;
};

void PrintTo(const step_case& c, std::ostream* os) { *os << c.input; }

class RoundingStep : public testing::TestWithParam<step_case> {};

// Which step rounds each reply: a whole number below 2^24 is converted alone; the float step
// only for a significand below 2^24 and a power of ten up to 10^10, or a whole number below
// 2^31, and only where it is allowed; the products for the rest of the short replies; the exact
// comparison for long replies and for a product that cannot decide, such as at a halfway point
// reached with a negative power.
TEST_P(RoundingStep, IsTheExpectedOneAndEveryStepAgrees) {
  const step_case& c = GetParam();
  std::uint32_t by_integers = 0, by_float_step = 0;
  for (const bool float_step : float_steps()) {
    text_source in{c.input};
    decimal d;
    later_digits later;
    ASSERT_EQ(scan_decimal(in, d, later), reply::number);
    const rounded number = round_decimal(d, later, float_step);
    EXPECT_EQ(number.step, float_step ? c.with_float_step : c.without)
        << (float_step ? "float step allowed" : "integers only");
    (float_step ? by_float_step : by_integers) = number.magnitude;
  }
  if (float_steps().size() == 2) {
    EXPECT_EQ(by_float_step, by_integers);
  }
}

using step = rounding_step;
INSTANTIATE_TEST_SUITE_P(
    Steps, RoundingStep,
    testing::Values(step_case{"7", step::whole_number, step::whole_number},
                    step_case{"7.5", step::float_operation, step::first_product},
                    step_case{"16777215", step::whole_number, step::whole_number},
                    step_case{"1677721.5", step::float_operation, step::first_product},
                    step_case{"16777216", step::float_operation, step::first_product},
                    step_case{"2147483647", step::float_operation, step::first_product},
                    step_case{"2147483648", step::first_product, step::first_product},
                    step_case{"0000000002147483647", step::float_operation, step::first_product},
                    step_case{"1e10", step::float_operation, step::first_product},
                    step_case{"1e-10", step::float_operation, step::first_product},
                    step_case{"1e11", step::first_product, step::first_product},
                    step_case{"1e-11", step::first_product, step::first_product},
                    step_case{"1e38", step::first_product, step::first_product},
                    step_case{"16777217", step::float_operation, step::first_product},
                    step_case{"94.10837936401367187", step::second_product, step::second_product},
                    step_case{"167772170e-1", step::exact_comparison, step::exact_comparison},
                    step_case{"12345678901234567890", step::exact_comparison,
                              step::exact_comparison},
                    step_case{"0", step::whole_number, step::whole_number},
                    step_case{"0e5", step::float_operation, step::zero},
                    step_case{"1e-47", step::zero, step::zero},
                    step_case{"1e39", step::too_large, step::too_large},
                    step_case{"3.4028236e38", step::too_large, step::too_large}));

// The float step takes a negative power as a product of doubles, the significand and the
// power's reciprocal, rounded to float: the bits of the one float division, for every
// significand below 2^24 and every power down to 10^-10.
TEST(FloatStep, DividesAsOneFloatDivisionWould) {
  if (!float_arithmetic_rounds_to_nearest()) GTEST_SKIP() << "no float step here";
  const later_digits later{};
  int mismatches = 0;
  for (int k = 1; k <= float_step_powers; ++k) {
    for (std::uint32_t s = 1; s < float_significand_limit; ++s) {
      decimal d;
      d.significand = s;
      d.count = decimal::exact_digits;
      d.point = decimal::exact_digits - k;
      const rounded r = round_decimal(d, later, true);
      const float quotient = static_cast<float>(s) / powers_of_ten[k];
      if ((r.step != step::float_operation || r.magnitude != bits(quotient)) &&
          ++mismatches <= 10) {
        ADD_FAILURE() << s << " / 10^" << k << ": " << std::hexfloat
                      << std::bit_cast<float>(r.magnitude) << " against " << quotient;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The fast case answers for a number held whole with the bytes it looked at after it, and
// leaves the rest to the careful path: what is not a number, what is too large, and what may
// go on in bytes not yet held.
TEST(ReadNumber, TakesTheFastCaseOnlyForANumberHeldWhole) {
  struct held_case {
    std::string held;
    std::size_t taken;  // 0: the careful path reads it
    float value;
  };
  for (const held_case& c :
       {held_case{"7 ", 1, 7}, held_case{"  -2.5\n8", 6, -2.5f}, held_case{"1e5  ", 3, 1e5f},
        held_case{"1e  ", 1, 1}, held_case{"1e-x", 1, 1}, held_case{std::string("8\0", 2), 1, 8},
        held_case{"7", 0, 0}, held_case{"1e", 0, 0}, held_case{"1E", 0, 0}, held_case{"1e-", 0, 0},
        held_case{"0." + std::string(121, '3') + " ", 123, 0.33333334f}, held_case{"12345", 0, 0},
        held_case{"abc  ", 0, 0}, held_case{"+  ", 0, 0}, held_case{"3.5e38  ", 0, 0},
        held_case{"   ", 0, 0}}) {
    SCOPED_TRACE(c.held);
    for (const bool float_step : float_steps()) {
      std::string bytes = c.held;
      bytes += held_end;
      float value = -12345.0f;
      EXPECT_EQ(scan_held(bytes.data(), c.held.size(), float_step, value), c.taken);
      if (c.taken != 0) {
        EXPECT_EQ(bits(value), bits(c.value));
      }
    }
  }
}

// Bytes made as they are read: a prefix, a long run of one digit, a suffix, with no memory
// for the run, which is longer than the reader's counts could once hold.
struct run_source {
  std::string_view prefix;
  std::size_t run;
  char digit;
  std::string_view suffix;
  std::size_t position = 0;

  int peek(std::size_t ahead) const {
    const std::size_t at = position + ahead;
    if (at < prefix.size()) return prefix[at];
    if (at - prefix.size() < run) return digit;
    const std::size_t in_suffix = at - prefix.size() - run;
    return in_suffix < suffix.size() ? suffix[in_suffix] : -1;
  }
  void skip(std::size_t n) { position += n; }
  std::string_view ahead() const { return {}; }
};

// An exponent larger than any cap the digit count could exceed: a billion zeros before the
// first significant digit, then an exponent just past them.
// A billion bytes and more: run on the build machine only, too slow under an emulator.
TEST(BillionDigits, TakeAnyExponent) {
  struct exponent_case {
    run_source in;
    float value;
  };
  for (exponent_case c : {
           exponent_case{{"0.", 1'000'000'000, '0', "1e1000000010 "}, 1e9f},
           exponent_case{{"1", 1'000'000'100, '0', "e-1000000100 "}, 1.0f},
       }) {
    SCOPED_TRACE(c.in.prefix);
    float value = 0;
    ASSERT_EQ(scan_number(c.in, false, value), reply::number);
    EXPECT_EQ(bits(value), bits(c.value)) << value;
    EXPECT_EQ(c.in.peek(0), ' ');
  }
}

}  // namespace
