// The program's integer mean against the x87's on many triples: half built to meet every
// rounding step at its edge, half random bit patterns, spread over the machine's cores.
// Prints the count compared and any mismatch; where there is no x87, says so and exits 77.
// usage: x87_mean_soak [TRIPLES]   (default 10^8)
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "hard_triples.hpp"
#include "mean.hpp"
#include "x87.hpp"

namespace {

float random_finite(std::mt19937_64& random) {
  for (;;) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isfinite(f)) return f;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!has_x87_extended) {
    std::printf("no 64-bit-significand long double here: nothing to compare\n");
    return 77;
  }
  const long long total = argc > 1 ? std::atoll(argv[1]) : 100'000'000;
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<long long> mismatches(workers);
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      hard_triples hard(1000 + w);
      std::mt19937_64 random(2000 + w);
      for (long long i = w; i < total; i += workers) {
        float n1, n2, n3;
        if (i % 2 == 0) {
          hard.next(n1, n2, n3);
        } else {
          n1 = random_finite(random), n2 = random_finite(random), n3 = random_finite(random);
        }
        const float want = x87_mean(n1, n2, n3);
        const float got = mean_of_three(n1, n2, n3);
        if (std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(want) &&
            ++mismatches[w] <= 5) {
          std::printf("mismatch: %a %a %a: got %a, want %a\n", n1, n2, n3, got, want);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  long long bad = 0;
  for (const long long m : mismatches) bad += m;
  std::printf("%lld triples compared on %u threads, %lld mismatches\n", total, workers, bad);
  return bad == 0 ? 0 : 1;
}
