// A console in memory, for running the dialogue in-process: the input is handed out in
// chunks of a chosen size, so that refills fall everywhere, and the output is kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "console.hpp"

namespace memory_io {

// Everything one run over memory uses and leaves; over() starts it afresh.
struct state {
  std::string_view input;
  std::size_t position = 0;  // how much of the input has been read
  std::size_t chunk_size = 1 << 16;
  bool fail_reading = false;  // after the input, a read error instead of the end
  // A read here gives the end once, as Ctrl-D does at a terminal, which may then give more.
  std::size_t end_once_at = std::string_view::npos;
  bool by_lines = false;  // each read ends at a line end, as a console's does
  std::string output;
};
inline state memory;

inline std::ptrdiff_t read(char* buffer, std::size_t size) {
  if (memory.position == memory.input.size() && memory.fail_reading) return -1;
  if (memory.position == memory.end_once_at) {
    memory.end_once_at = std::string_view::npos;
    return 0;
  }
  const std::size_t until = std::min(memory.input.size(), memory.end_once_at);
  std::size_t n = std::min({size, memory.chunk_size, until - memory.position});
  const std::size_t line_end = memory.input.find('\n', memory.position);
  if (memory.by_lines && line_end < memory.position + n) n = line_end + 1 - memory.position;
  memory.input.copy(buffer, n, memory.position);
  memory.position += n;
  return static_cast<std::ptrdiff_t>(n);
}

inline bool write(const char* bytes, std::size_t size) {
  memory.output.append(bytes, size);
  return true;
}

inline bool close() { return true; }
inline const char* last_error() { return "Input/output error"; }

// A fresh console over text. With ctrl_z, a line that begins with Ctrl-Z ends the input, as at
// a Windows console.
inline console_io over(std::string_view text, std::size_t chunk = 1 << 16, bool ctrl_z = false,
                       bool fail_after = false) {
  memory = state{text, 0, chunk, fail_after, std::string_view::npos, false, {}};
  return {read, write, close, last_error, ctrl_z};
}

// A Windows console over text: a line that begins with Ctrl-Z ends the input, and each read
// gives one line, so that a short line lands over the bytes of a longer one read before.
inline console_io console_over(std::string_view text) {
  const console_io io = over(text, 1 << 16, true);
  memory.by_lines = true;
  return io;
}

}  // namespace memory_io
