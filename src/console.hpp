// The program's only ways to read and write: numbers from standard input, text to standard
// output.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "number.hpp"

// Reads the next number into value. A refused reply has had the rest of its line discarded.
reply read_number(float& value);

// Output is gathered here and written in blocks; see console.cpp.
namespace output_buffer {
inline constexpr std::size_t size = 1 << 16;
extern char bytes[size];
extern std::size_t length;
void write_through(std::string_view text);  // when the text does not fit
}  // namespace output_buffer

// Inline, so that a constant text is copied in place with no call at all.
inline void write_text(std::string_view text) {
  using namespace output_buffer;
  if (text.size() > size - length) return write_through(text);
  std::memcpy(bytes + length, text.data(), text.size());
  length += text.size();
}

inline void write_line_end() { write_text("\n"); }

inline void write_line(std::string_view text) {
  write_text(text);
  write_line_end();
}

// Delivers all that was written and closes standard output. Like every write, exits with
// status 1 and a line on standard error when standard output fails.
void close_output();
