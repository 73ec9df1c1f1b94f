// Arbitrary bytes as the whole program's standard input: the run must end and write only
// the dialogue's own texts, in an order the dialogue allows, and the same as the careful path
// alone writes. The first byte sets the size of the chunks the input comes in, so that
// refills fall everywhere.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dialogue.hpp"
#include "memory_io.hpp"
#include "messages.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::size_t at) {
  std::fprintf(stderr, "%s at byte %zu of the output\n", what, at);
  std::abort();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The mean's text and what follows it: an optional minus, 1 to 39 digits, a point, two
// decimals, an empty line.
std::size_t mean_length(std::string_view rest) {
  std::size_t i = !rest.empty() && rest[0] == '-';
  const std::size_t first_digit = i;
  while (i < rest.size() && is_digit(rest[i])) ++i;
  const std::size_t whole = i - first_digit;
  if (whole == 0 || whole > 39 || rest.substr(i, 1) != ".") return 0;
  for (std::size_t d = 1; d <= 2; ++d) {
    if (i + d >= rest.size() || !is_digit(rest[i + d])) return 0;
  }
  const std::string_view after = messages::after_mean;
  return rest.substr(i + 3, after.size()) == after ? i + 3 + after.size() : 0;
}

void check_transcript(std::string_view out) {
  std::size_t at = 0;
  auto take = [&](std::string_view text) {
    if (out.substr(at, text.size()) != text) return false;
    at += text.size();
    return true;
  };
  if (!take(messages::banner)) fail("no banner", at);
  for (;;) {  // awaiting an option
    if (take(messages::farewell)) break;
    if (take(messages::error)) continue;
    if (!take(messages::value_prompt)) fail("unexpected text after an option", at);
    int answered = 0;  // values read in this pass
    for (;;) {         // a prompt has just been written
      if (take(messages::farewell)) {
        if (at != out.size()) fail("text after the farewell", at);
        return;
      }
      if (take(messages::error)) {
        if (!take(messages::value_prompt)) fail("no prompt again after a refused value", at);
        continue;
      }
      if (take(messages::value_prompt)) {
        if (++answered >= 3) fail("a fourth prompt in one pass", at);
        continue;
      }
      if (!take(messages::heading)) fail("unexpected text after a prompt", at);
      if (answered != 2) fail("a mean before three values were read", at);
      const std::size_t length = mean_length(out.substr(at));
      if (length == 0) fail("a malformed mean", at);
      at += length;
      break;
    }
  }
  if (at != out.size()) fail("text after the farewell", at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = data[0] < 128 ? 1 + data[0] : std::size_t{1} << 16;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (run_dialogue(memory_io::over(input, chunk)) != 0) fail("a failure reported", 0);
  check_transcript(memory_io::memory.output);
  // In chunks of one byte the batch layer never holds a reply and the byte after it: the
  // careful path alone, which the layer's table (kept from earlier inputs) must agree with.
  const std::string output = memory_io::memory.output;
  run_dialogue(memory_io::over(input, 1));
  if (memory_io::memory.output != output) {
    std::size_t at = 0;
    while (at < output.size() && output[at] == memory_io::memory.output[at]) ++at;
    fail("not what the careful path writes", at);
  }
  return 0;
}
