// The program's only ways to read and write: numbers from standard input, text to standard
// output, both through 64 KiB buffers. The buffers and their bookkeeping are console.cpp's
// own; start_console gives a run a fresh console.
#pragma once

#include <cstddef>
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

// The size of each buffer, input and output: the most read or written at once.
inline constexpr std::size_t console_buffer_size = 1 << 16;

// Forgets everything of an earlier run: empty buffers, no failure, input at a line start.
void start_console(const console_io& io);

// Whether this run's reader may round with one float operation: only where it found, at the
// start, that float arithmetic rounds to nearest. Either way it reads the same bits.
bool float_step_allowed();

// Reads the next number into value. A refused reply has had the rest of its line discarded.
// A read that fails is the end of input, and the failure is reported by finish_console.
reply read_number(float& value);

// The bytes held and not yet read, for a reader that takes several replies at once: *end is
// held_end, and a word of word_slack bytes may be loaded from any byte up to it.
struct held_bytes {
  const char* cursor;
  const char* end;
};
inline constexpr std::size_t word_slack = 8;
held_bytes held_input();
// The held bytes before cursor have been read.
void mark_read(const char* cursor);

void write_text(std::string_view text);

// Room for size bytes (far fewer than the buffer holds) at the end of the output, for a text
// formed in place; keep_output then keeps what was formed, so that it is not copied again.
char* output_room(std::size_t size);
void keep_output(std::size_t size);
// How many bytes the output buffer has free before it must be delivered.
std::size_t output_free();

// Delivers all that was written and closes the output. Returns the exit status: 0, or 1
// after a failure to read or to write, which is then explained in one line on standard
// error.
int finish_console();

// That line, without its line end; empty while nothing has failed.
const char* console_failure();
