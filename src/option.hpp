// What an option selects, decided by the bits of the float it reads as rather than by a float
// comparison, so that no inherited floating-point state (denormals-are-zero, traps) changes it.
#pragma once
#include <bit>
#include <cstdint>
enum class option_choice { average, leave, other };
inline constexpr std::uint32_t bits_of_one = 0x3f800000u;
constexpr option_choice choose_option(std::uint32_t bits) {
  if (bits == bits_of_one) return option_choice::average;
  if ((bits & 0x7fffffffu) == 0) return option_choice::leave;  // 0 or -0
  return option_choice::other;
}
