// Everything the dialogue says, in the order a run says it.
#pragma once

#include <string_view>

#include "console.hpp"

namespace messages {
inline constexpr std::string_view title = "calcular media testes\n\n";
inline constexpr std::string_view rule = "#######################";
inline constexpr std::string_view option_prompt = "\ninsira opcao";
inline constexpr std::string_view value_prompt = "insira valor\n";
inline constexpr std::string_view heading = "resultado\n";
inline constexpr std::string_view after_mean = "\n";
inline constexpr std::string_view error = "\n erro";
inline constexpr std::string_view after_error = "\n";
inline constexpr std::string_view farewell = "obrigado volte sempre";
}  // namespace messages

// The answer to an option other than 1 and 0, and to a reply that is not a number.
inline void write_error_line() {
  write_text(messages::error);
  write_line(messages::after_error);
}
