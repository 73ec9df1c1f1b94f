// Arbitrary bytes to the number reader: it must stop exactly where the grammar says, and a
// number it reads must be the correctly rounded float, by an exact comparison in decimal
// digits of its own and, where the C library is known to round correctly (glibc), by strtof.
// The fast case for bytes held whole must agree with the careful path wherever it answers, and
// so must the batch layer's reading of plain replies, which must read every one.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "number.hpp"
#include "plain_reply.hpp"
#include "test_hooks.hpp"
#include "text_source.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s on input of %zu bytes\n", what, text.size());
  std::abort();
}

std::size_t digits_from(std::string_view t, std::size_t i) {
  std::size_t n = 0;
  while (i + n < t.size() && t[i + n] >= '0' && t[i + n] <= '9') ++n;
  return n;
}

// Where the longest number starting at i ends, or i when none starts there.
std::size_t number_end(std::string_view t, std::size_t i) {
  const std::size_t start = i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t whole = digits_from(t, i);
  i += whole;
  std::size_t fraction = 0;
  if (i < t.size() && t[i] == '.') {
    fraction = digits_from(t, i + 1);
    if (whole + fraction > 0) i += 1 + fraction;
  }
  if (whole + fraction == 0) return start;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    if (const std::size_t exponent = digits_from(t, j); exponent > 0) i = j + exponent;
  }
  return i;
}

std::size_t after_line(std::string_view t, std::size_t i) {
  const std::size_t end = t.find('\n', i);
  return end == std::string_view::npos ? t.size() : end + 1;
}

// A positive value as 0.digits * 10^point, the first digit not zero (no digits for zero).
struct exact_decimal {
  std::string digits;
  long long point = 0;
};

// -1, 0 or 1 as a is below, equal to or above b.
int compare(const exact_decimal& a, const exact_decimal& b) {
  if (a.digits.empty() != b.digits.empty()) return a.digits.empty() ? -1 : 1;
  if (a.point != b.point) return a.point < b.point ? -1 : 1;
  const std::size_t n = std::max(a.digits.size(), b.digits.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = i < a.digits.size() ? a.digits[i] : '0',
               y = i < b.digits.size() ? b.digits[i] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The number text (no sign) as an exact decimal; exponents beyond any float saturate.
exact_decimal parse(std::string_view t) {
  exact_decimal d;
  long long point = 0;
  bool after_point = false;
  std::size_t i = 0;
  for (; i < t.size() && (is_digit(t[i]) || t[i] == '.'); ++i) {
    if (t[i] == '.') {
      after_point = true;
    } else if (d.digits.empty() && t[i] == '0') {
      point -= after_point;
    } else {
      d.digits += t[i];
      point += !after_point;
    }
  }
  long long exponent = 0;
  if (i < t.size()) {  // e, a sign, digits
    const bool negative = t[i + 1] == '-';
    for (i += 1 + (t[i + 1] == '+' || t[i + 1] == '-'); i < t.size(); ++i) {
      exponent = std::min(exponent * 10 + (t[i] - '0'), 1'000'000'000'000LL);
    }
    if (negative) exponent = -exponent;
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  d.point = point + exponent;
  return d;
}

// m * 2^e exactly, by repeated doubling or multiplying by 5, in decimal digits.
exact_decimal binary(std::uint64_t m, int e) {
  std::vector<int> digits;  // lowest first
  for (; m != 0; m /= 10) digits.push_back(static_cast<int>(m % 10));
  const int factor = e >= 0 ? 2 : 5;
  for (int k = 0; k < std::abs(e); ++k) {
    int carry = 0;
    for (int& digit : digits) {
      const int product = digit * factor + carry;
      digit = product % 10;
      carry = product / 10;
    }
    if (carry != 0) digits.push_back(carry);
  }
  exact_decimal d;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it)
    d.digits += static_cast<char>('0' + *it);
  d.point = static_cast<long long>(digits.size()) + (e < 0 ? e : 0);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Whether the float whose magnitude has these bits is the nearest to v, ties to even; for
// infinity, whether v is at or past the halfway point above the largest float.
bool rounds_to(const exact_decimal& v, std::uint32_t bits) {
  if (bits == 0x7f800000u) return compare(v, binary((1u << 25) - 1, 103)) >= 0;
  const int biased = static_cast<int>(bits >> 23);
  const std::uint64_t m = (bits & 0x7fffff) | (biased != 0 ? 1u << 23 : 0);
  const int e = (biased == 0 ? 1 : biased) - 150;
  const bool even = (m & 1) == 0;
  const int above = compare(v, binary(2 * m + 1, e - 1));
  if (above > 0 || (above == 0 && !even)) return false;
  if (m == 0) return true;
  // The halfway point below: nearer at the bottom of a binade, where the spacing halves.
  const bool binade_bottom = m == (1u << 23) && biased > 1;
  const int below = compare(v, binade_bottom ? binary(4 * m - 1, e - 2) : binary(2 * m - 1, e - 1));
  return below > 0 || (below == 0 && even);
}

// The checks of one read, by the path given.
void check(std::string_view text, bool float_step) {
  const std::size_t size = text.size();
  text_source in{text};
  constexpr float untouched = -12345.0f;
  float value = untouched;
  const reply got = scan_number(in, float_step, value);

  const std::size_t start = text.find_first_not_of(" \t\n\v\f\r");
  if (start == std::string_view::npos) {
    if (got != reply::end || in.position != size) fail("white space not taken as the end", text);
    return;
  }
  const std::size_t end = number_end(text, start);
  if (end == start) {
    if (got != reply::refused || in.position != after_line(text, start) || value != untouched) {
      fail("a reply that is not a number was not refused with its line", text);
    }
    return;
  }
  const std::string_view number = text.substr(start, end - start);
  const bool negative = number[0] == '-';
  const exact_decimal exact = parse(number.substr(negative || number[0] == '+'));
  if (got == reply::refused) {
    if (!rounds_to(exact, 0x7f800000u)) fail("a number was refused", text);
    if (in.position != after_line(text, end) || value != untouched) {
      fail("a number too large was not refused with its line", text);
    }
    return;
  }
  if (got != reply::number) fail("a number was not read", text);
  if (in.position != end) fail("the number ended elsewhere", text);
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  if ((bits >> 31) != negative) fail("the sign was lost", text);
  if (!rounds_to(exact, bits & 0x7fffffff)) fail("the number was not rounded correctly", text);
#ifdef __GLIBC__
  // glibc's strtof rounds correctly; it is slow on very long prefixes.
  if (number.size() <= 4000 &&
      bits != std::bit_cast<std::uint32_t>(std::strtof(std::string(number).c_str(), nullptr))) {
    fail("the number differs from strtof's", text);
  }
#endif
}

// The fast case over the same bytes, held_end after them: where it answers, as the careful
// path does.
void check_held(std::string_view text, bool float_step) {
  std::string held(text);
  held += held_end;
  float fast = -12345.0f;
  const std::size_t taken = scan_held(held.data(), text.size(), float_step, fast);
  if (taken == 0) return;
  text_source in{text};
  float careful = -12345.0f;
  if (scan_number(in, float_step, careful) != reply::number || in.position != taken ||
      std::bit_cast<std::uint32_t>(fast) != std::bit_cast<std::uint32_t>(careful)) {
    fail("the fast case differs from the careful path", text);
  }
}

// The first reply read from its word, where it is plain (as the layer sees bytes in memory:
// the first 16 of them): as the careful path reads it, up to the byte after it.
void check_plain(std::string_view text) {
  std::uint32_t bits;
  const bool read = plain_reply_bits(text.substr(0, 16), bits);
  if (read != starts_with_plain_reply(text)) fail("a reply was read plainly or not wrongly", text);
  if (!read) return;
  std::size_t n = 0;
  while (static_cast<unsigned char>(text[n]) > ' ') ++n;
  text_source in{text};
  float careful = -12345.0f;
  if (scan_number(in, false, careful) != reply::number || in.position != n ||
      std::bit_cast<std::uint32_t>(careful) != bits) {
    fail("a plain reply read from its word differs from the careful path", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool float_step : {false, true}) {
    if (float_step && !float_arithmetic_rounds_to_nearest()) continue;
    check(text, float_step);
    check_held(text, float_step);
  }
  check_plain(text);
  return 0;
}
