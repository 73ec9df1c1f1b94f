// The program's only ways to read and write: numbers from standard input, text to standard
// output, both through 64 KiB buffers.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "number.hpp"

// Where the console's bytes come from and go to: the platform's standard streams, or bytes
// in memory for tests and fuzzing.
struct console_io {
  // Up to size bytes into buffer: how many, 0 at the end of input, -1 on a failure.
  std::ptrdiff_t (*read)(char* buffer, std::size_t size);
  // All of the bytes, or false.
  bool (*write)(const char* bytes, std::size_t size);
  bool (*close)();
  const char* (*last_error)();  // why the last failed call failed
  // A line that begins with Ctrl-Z ends the input, as at a Windows console.
  bool ctrl_z_ends_input;
};

console_io standard_io();

// All of the console's state, in one place, so that a run can start afresh; start_console
// gives it its first values.
struct console_state {
  static constexpr std::size_t buffer_size = 1 << 16;
  console_io io;
  char input[buffer_size + 1];  // and held_end after the bytes held
  std::size_t input_start;
  std::size_t input_length;
  bool input_ended;
  bool at_line_start;  // for the Ctrl-Z rule: the last byte read was a line end
  char output[buffer_size];
  std::size_t output_length;
  // The first failure, as the line for standard error (empty while there is none); after it
  // nothing more is delivered.
  char failure[256];
  // Whether the reader may round with one float operation: found afresh for each run, as the
  // floating-point state is what the run inherited.
  bool float_step;
};
extern console_state console;

void start_console(const console_io& io);

// Whether this run's reader may round with one float operation: only where it found, at the
// start, that float arithmetic rounds to nearest. Either way it reads the same bits.
bool float_step_allowed();

// Reads the next number into value. A refused reply has had the rest of its line discarded.
// A read that fails is the end of input, and the failure is reported by finish_console.
reply read_number(float& value);

void write_through(std::string_view text);  // when the text does not fit the buffer

// Inline, so that a constant text is copied in place with no call at all.
[[gnu::always_inline]] inline void write_text(std::string_view text) {
  if (text.size() > console_state::buffer_size - console.output_length) {
    return write_through(text);
  }
  std::memcpy(console.output + console.output_length, text.data(), text.size());
  console.output_length += text.size();
}

// Room for size bytes (far fewer than the buffer holds) at the end of the output, for a text
// formed in place; keep_output then keeps what was formed, so that it is not copied again.
char* make_room();  // when the room is not there
inline char* output_room(std::size_t size) {
  if (size > console_state::buffer_size - console.output_length) return make_room();
  return console.output + console.output_length;
}
inline void keep_output(std::size_t size) { console.output_length += size; }

// Delivers all that was written and closes the output. Returns the exit status: 0, or 1
// after a failure to read or to write, which is then explained in one line on standard
// error.
int finish_console();
