// Input for the number reader from bytes in memory, for tests and fuzzing. Without the fast
// lane, the reader sees no bytes held ahead and takes its careful path for every reply; with
// it, the fast lane reads what it can once enough bytes are held.
#pragma once

#include <cstddef>
#include <string_view>

struct text_source {
  std::string_view text;
  std::size_t position = 0;
  bool fast_lane = true;
  int peek(std::size_t ahead) const {
    return position + ahead < text.size() ? static_cast<unsigned char>(text[position + ahead]) : -1;
  }
  void skip(std::size_t n) { position += n; }
  std::string_view ahead() const { return fast_lane ? text.substr(position) : std::string_view(); }
};
