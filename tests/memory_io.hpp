// A console in memory, for running the dialogue in-process: the input is handed out in
// chunks of a chosen size, so that refills fall everywhere, and the output is kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "console.hpp"

namespace memory_io {

inline std::string_view input;
inline std::size_t position = 0;
inline std::size_t chunk_size = 1 << 16;
inline bool fail_reading = false;  // after the input, a read error instead of the end
inline std::string output;

inline std::ptrdiff_t read(char* buffer, std::size_t size) {
  if (position == input.size() && fail_reading) return -1;
  const std::size_t n = std::min({size, chunk_size, input.size() - position});
  input.copy(buffer, n, position);
  position += n;
  return static_cast<std::ptrdiff_t>(n);
}

inline bool write(const char* bytes, std::size_t size) {
  output.append(bytes, size);
  return true;
}

inline bool close() { return true; }
inline const char* last_error() { return "Input/output error"; }

// A fresh console over text. With ctrl_z, it behaves as a Windows console does.
inline console_io over(std::string_view text, std::size_t chunk = 1 << 16, bool ctrl_z = false,
                       bool fail_after = false) {
  input = text;
  position = 0;
  chunk_size = chunk;
  fail_reading = fail_after;
  output.clear();
  return {read, write, close, last_error, ctrl_z};
}

}  // namespace memory_io
