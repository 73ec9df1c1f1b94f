// Arbitrary bytes to the number reader: it must stop exactly where the grammar says, and a
// number it reads must be the correctly rounded float.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "number.hpp"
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
  // strtof rounds correctly and the prefix holds no inf, nan or hex; it is slow on very long
  // prefixes, which the unit tests and the model cover.
  if (end - start > 4000) return;
  const std::string prefix(text.substr(start, end - start));
  const float reference = std::strtof(prefix.c_str(), nullptr);
  if (std::isinf(reference)) {
    if (got != reply::refused || in.position != after_line(text, end) || value != untouched) {
      fail("a number too large was not refused with its line", text);
    }
    return;
  }
  if (got != reply::number) fail("a number was refused", text);
  if (in.position != end) fail("the number ended elsewhere", text);
  if (std::bit_cast<std::uint32_t>(value) != std::bit_cast<std::uint32_t>(reference)) {
    fail("the number was not rounded correctly", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, false);
  if (float_arithmetic_rounds_to_nearest()) check(text, true);
  return 0;
}
