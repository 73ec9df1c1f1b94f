#include "mean.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "float_bits.hpp"
#include "portable_mean.hpp"

// The one place that chooses how the mean is formed: natively where long double has a 64-bit
// significand (x87, as GCC and Clang give on x86 and x86-64), else in integers.
#if defined(MEDIA_TESTES_PORTABLE_MEAN) || LDBL_MANT_DIG != 64
float mean_of_three(float n1, float n2, float n3) { return portable_mean_of_three(n1, n2, n3); }
#else
float mean_of_three(float n1, float n2, float n3) {
  long double sum = static_cast<long double>(n1) + n2;
  sum += n3;
  return static_cast<float>(sum / 3);
}
#endif

namespace {

// The magnitude of the mean in hundredths, rounded as "%.2f" rounds, when it fits in 64 bits.
// 100 times a float's significand stays below 2^31.
bool hundredths(float n4, std::uint64_t& result) {
  const float_parts parts = split(n4);
  const std::uint64_t scaled = parts.significand * 100;
  if (parts.exponent >= 0) {
    if (parts.exponent > 32) return false;  // beyond 2^64; rare enough for the C library
    result = scaled << parts.exponent;
  } else if (parts.exponent <= -40) {  // below half a hundredth
    result = 0;
  } else {
    result = shift_right_rounded(scaled, -parts.exponent);
  }
  return true;
}

}  // namespace

std::string_view format_mean(float n4, char (&buffer)[mean_text_size]) {
  std::uint64_t value;
  if (!hundredths(n4, value)) {
    const int length = std::snprintf(buffer, mean_text_size, "%.2f", static_cast<double>(n4));
    return {buffer, static_cast<std::size_t>(length)};
  }
  // Digits from the right: two decimals, the point, then at least one whole digit.
  char* const end = buffer + mean_text_size;
  char* first = end;
  for (int i = 0; i < 2; ++i, value /= 10) *--first = static_cast<char>('0' + value % 10);
  *--first = '.';
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  if (std::signbit(n4)) *--first = '-';
  return {first, static_cast<std::size_t>(end - first)};
}
