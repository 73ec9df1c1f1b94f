// Reading one number and writing one mean, in nanoseconds, against the C library.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "mean.hpp"
#include "mean_text.hpp"
#include "number.hpp"
#include "text_source.hpp"

namespace {

// Views of string literals, so a terminating null follows the bytes of each, which strtof needs to
// find the end.
constexpr std::string_view replies[] = {"7", "8.5", "-3.25", "15.75", "125e-1", "0.333333"};

void read_number_ours(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    // A fresh source on each pass, because reading moves its position; building it is timed too.
    text_source in{replies[i++ % std::size(replies)]};
    float value = 0;
    // The rounding check runs inside the timed loop, whereas the console makes it once per run.
    benchmark::DoNotOptimize(scan_number(in, float_arithmetic_rounds_to_nearest(), value));
    benchmark::DoNotOptimize(value);
  }
}

void read_number_strtof(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::strtof(replies[i++ % std::size(replies)].data(), nullptr));
  }
}

constexpr float marks[] = {7.5f,  8.0f,  12.25f, -3.5f, 0.0f, 19.75f,
                           1.25f, 15.0f, 6.1f,   13.4f, 2.0f};

void mean_of_three_ours(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t n = std::size(marks);
    // The offsets 3 and 7 pick three different marks out of 11: i = 5 takes indices 5, 8 and 1, so
    // 19.75, 6.1 and 8.0.
    benchmark::DoNotOptimize(mean_of_three(marks[i % n], marks[(i + 3) % n], marks[(i + 7) % n]));
    ++i;
  }
}

constexpr float means[] = {8.0f, 8.1666667f, -1.0f, 15.0f, 5592406.0f, 0.2f};

void format_mean_ours(benchmark::State& state) {
  std::size_t i = 0;
  char buffer[mean_text_size];
  for (auto _ : state) {
    benchmark::DoNotOptimize(format_mean(means[i++ % std::size(means)], buffer));
    // Nothing else reads the text, so without this the compiler might drop the writes that form
    // it.
    benchmark::DoNotOptimize(buffer);
  }
}

void format_mean_snprintf(benchmark::State& state) {
  std::size_t i = 0;
  char buffer[mean_text_size];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.2f",
                                           static_cast<double>(means[i++ % std::size(means)])));
  }
}

}  // namespace

BENCHMARK(read_number_ours);
BENCHMARK(read_number_strtof);
BENCHMARK(mean_of_three_ours);
BENCHMARK(format_mean_ours);
BENCHMARK(format_mean_snprintf);
BENCHMARK_MAIN();
