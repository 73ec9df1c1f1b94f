#include "mean.hpp"

#include <cstdio>
#include <limits>

static_assert(std::numeric_limits<long double>::digits == 64,
              "media-testes needs a long double with a 64-bit significand (x87 extended "
              "precision, as GCC and Clang give on x86 and x86-64)");

float mean_of_three(float n1, float n2, float n3) {
  long double sum = static_cast<long double>(n1) + n2;
  sum += n3;
  return static_cast<float>(sum / 3);
}

std::string_view format_mean(float n4, char (&buffer)[mean_text_size]) {
  const int length = std::snprintf(buffer, mean_text_size, "%.2f", static_cast<double>(n4));
  return {buffer, static_cast<std::size_t>(length)};
}
