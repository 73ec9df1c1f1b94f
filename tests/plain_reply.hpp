// Which replies the batch layer reads from their words, stated apart from it.
#pragma once

#include <cstddef>
#include <string_view>

#include "number.hpp"

// Whether text starts with a plain reply: 1 to 15 bytes, digits with at most one point among
// them, up to its first byte up to ' ', which is white space.
inline bool starts_with_plain_reply(std::string_view text) {
  std::size_t n = 0, digits = 0, points = 0;
  for (; n < text.size() && static_cast<unsigned char>(text[n]) > ' '; ++n) {
    digits += is_digit(text[n]);
    points += text[n] == '.';
  }
  return n < text.size() && n <= 15 && digits >= 1 && digits + points == n && points <= 1 &&
         is_space(static_cast<unsigned char>(text[n]));
}
