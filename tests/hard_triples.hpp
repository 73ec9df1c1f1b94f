// Triples of floats that meet every rounding step of the mean at its edge, for the tests and
// the long comparison run.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <utility>

inline float make_float(bool negative, int exponent, std::uint32_t significand) {
  // significand below 2^24; exponent of its lowest bit, clamped to the float range
  const float f = std::ldexp(
      negative ? -static_cast<float>(significand) : static_cast<float>(significand), exponent);
  // Replies never read as infinite; the largest float stands in.
  return std::isinf(f) ? std::copysign(std::numeric_limits<float>::max(), f) : f;
}

// Triples built to meet every rounding step at its edge: exponent gaps around 24, 40, 63,
// 64 and 65 bits, significands with one bit set or all set, subnormals, zeros of both signs
// and the largest floats.
class hard_triples {
 public:
  explicit hard_triples(unsigned seed) : random_(seed) {}

  float value(int base_exponent) {
    static constexpr int gaps[] = {0, 1, 2, 23, 24, 25, 39, 40, 41, 62, 63, 64, 65, 66, 88, 100};
    std::uint32_t significand;
    switch (pick(4)) {
      case 0:
        significand = 1;
        break;
      case 1:
        significand = (1u << 24) - 1;
        break;
      case 2:
        significand = (1u << 23) | (pick(2) ? 1u : 0u) | (pick(2) ? 1u << 22 : 0u);
        break;
      default:
        significand = static_cast<std::uint32_t>(random_() & 0xffffff) | 1u;
        break;
    }
    const int gap = gaps[pick(std::size(gaps))] + static_cast<int>(pick(3)) - 1;
    return make_float(pick(2), base_exponent - gap, significand);
  }

  void next(float& n1, float& n2, float& n3) {
    const int base = static_cast<int>(pick(300)) - 170;  // subnormal to largest
    n1 = make_float(pick(2), base, static_cast<std::uint32_t>(random_() & 0xffffff));
    n2 = value(base);
    n3 = value(base);
    switch (pick(16)) {
      case 0:
        n1 = pick(2) ? -0.0f : 0.0f;
        break;
      case 1:
        n2 = -n1;
        break;
      case 2:
        n1 = n2 = n3 = (pick(2) ? -1 : 1) * std::numeric_limits<float>::max();
        break;
      case 3:
        std::swap(n1, n3);
        break;
      case 4:
        std::swap(n1, n2);
        break;
      case 5:
        n1 = std::bit_cast<float>(static_cast<std::uint32_t>(random_()));
        break;
      default:
        break;
    }
    if (!std::isfinite(n1)) n1 = 1;  // a random bit pattern may be infinite or NaN
  }

 private:
  unsigned pick(std::size_t n) { return static_cast<unsigned>(random_() % n); }
  std::mt19937_64 random_;
};
