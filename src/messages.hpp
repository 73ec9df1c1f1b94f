// Everything the dialogue says, each text whole, in the order a run says it. Each "\n" is a
// line end, made the platform's own here, once, when the program is compiled.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform.hpp"

struct native_text {
  char bytes[96];
  std::size_t size;
  constexpr operator std::string_view() const { return {bytes, size}; }
};

consteval native_text with_line_ends(std::string_view text) {
  native_text out{};
  for (const char c : text) {
    const std::string_view piece = c == '\n' ? platform::line_end : std::string_view(&c, 1);
    for (const char p : piece) out.bytes[out.size++] = p;  // too long does not compile
  }
  return out;
}

namespace messages {
inline constexpr native_text banner =
    with_line_ends("calcular media testes\n\n\n#######################\n\ninsira opcao\n\n");
inline constexpr native_text value_prompt = with_line_ends("\ninsira valor\n\n");
inline constexpr native_text heading = with_line_ends("\nresultado\n\n");
inline constexpr native_text after_mean = with_line_ends("\n\n");
// The answer to an option other than 1 and 0, and to a reply that is not a number.
inline constexpr native_text error = with_line_ends("\n erro\n\n");
inline constexpr native_text farewell = with_line_ends("\nobrigado volte sempre\n");
}  // namespace messages
