// Input for the number reader from bytes in memory, for tests and fuzzing.
#pragma once

#include <cstddef>
#include <string_view>

struct text_source {
  std::string_view text;
  std::size_t position = 0;
  int peek(std::size_t ahead) const {
    return position + ahead < text.size() ? static_cast<unsigned char>(text[position + ahead]) : -1;
  }
  void skip(std::size_t n) { position += n; }
  std::string_view ahead() const { return text.substr(position); }
};
