#include "console.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.hpp"
#include "test_hooks.hpp"

namespace {

struct console_state {
  console_io io;
  // The bytes held, held_end after them, and room to load a word from any byte up to it.
  char input[console_buffer_size + word_slack];
  std::size_t input_start;   // the first byte not yet read
  std::size_t input_length;  // the bytes held
  bool input_ended;
  bool at_line_start;  // for the Ctrl-Z rule: the last byte read was a line end
  char output[console_buffer_size];
  std::size_t output_length;
  // The first failure, as the line for standard error (empty while there is none); after it
  // nothing more is delivered.
  char failure[256];
  // Whether the reader may round with one float operation: found afresh for each run, as the
  // floating-point state is what the run inherited.
  bool float_step;
  std::size_t replies_held_whole;  // numbers read by the fast case
};
console_state console;

// The held bytes are always followed by held_end.
void hold(std::size_t length) {
  console.input_length = length;
  console.input[length] = held_end;
}

}  // namespace

console_io standard_io() {
  return {platform::read_input, platform::write_output, platform::close_output,
          platform::last_error, platform::ctrl_z_ends_input()};
}

void start_console(const console_io& io) {
  console.io = io;
  console.input_start = console.output_length = 0;
  console.input_ended = false;
  console.at_line_start = true;
  console.failure[0] = '\0';
  console.float_step = float_arithmetic_rounds_to_nearest();
  hold(0);
  console.replies_held_whole = 0;
}

bool float_step_allowed() { return console.float_step; }

std::size_t replies_held_whole() { return console.replies_held_whole; }

namespace {

bool failed() { return console.failure[0] != '\0'; }

// The first failure ends the run: what is still buffered is dropped and the input ends, so
// that the dialogue winds down at once, and nothing written after it is delivered.
void fail(const char* what) {
  if (!failed()) {
    std::snprintf(console.failure, sizeof console.failure, "media-testes: %s: %s", what,
                  console.io.last_error());
  }
  console.output_length = 0;
  console.input_start = console.input_length;
  console.input_ended = true;
}

void flush_output() {
  if (console.output_length == 0) return;
  if (!failed() && !console.io.write(console.output, console.output_length)) {
    fail("cannot write standard output");
  }
  console.output_length = 0;
}

// At a Windows console a line that begins with Ctrl-Z ends the input: the bytes of chunk
// before it are kept, and how many is returned.
std::size_t cut_at_ctrl_z(const char* chunk, std::size_t n) {
  if (!console.io.ctrl_z_ends_input) return n;
  for (std::size_t i = 0; i < n; ++i) {
    if (chunk[i] == '\x1a' && (i == 0 ? console.at_line_start : chunk[i - 1] == '\n')) {
      console.input_ended = true;
      return i;
    }
  }
  console.at_line_start = chunk[n - 1] == '\n';
  return n;
}

// Moves what is not yet read to the front of the buffer and reads more after it. False at
// the end of input, or after a failure.
bool fill_input() {
  if (console.input_ended) return false;
  std::memmove(console.input, console.input + console.input_start,
               console.input_length - console.input_start);
  hold(console.input_length - console.input_start);
  console.input_start = 0;
  // The read may wait for a person or a program that waits for our prompt.
  flush_output();
  if (console.input_ended) return false;
  char* const chunk = console.input + console.input_length;
  const std::ptrdiff_t got = console.io.read(chunk, console_buffer_size - console.input_length);
  if (got < 0) fail("cannot read standard input");
  if (got <= 0) {
    console.input_ended = true;
    return false;
  }
  const std::size_t n = cut_at_ctrl_z(chunk, static_cast<std::size_t>(got));
  if (n == 0) return false;
  hold(console.input_length + n);
  return true;
}

// The careful reader's source: the console's cursor over the buffer, refilled as the reader
// looks ahead. After a refill, even one that met the end, the bytes not yet read have moved
// to the front of the buffer.
struct input_cursor {
  int peek(std::size_t ahead) {
    while (console.input_start + ahead >= console.input_length) {
      if (!fill_input()) return -1;
    }
    return static_cast<unsigned char>(console.input[console.input_start + ahead]);
  }
  void skip(std::size_t n) { console.input_start += n; }
  std::string_view ahead() const {
    return {console.input + console.input_start, console.input_length - console.input_start};
  }
};

// Text longer than the room left: what fits fills the buffer, which is then delivered, until
// the rest fits.
void write_in_blocks(std::string_view text) {
  for (;;) {
    const std::size_t n = std::min(text.size(), console_buffer_size - console.output_length);
    std::memcpy(console.output + console.output_length, text.data(), n);
    console.output_length += n;
    text.remove_prefix(n);
    if (text.empty()) return;
    flush_output();
  }
}

// Where a reader that writes and reads in the buffers itself hands its cursors back. Built
// with MEDIA_TESTES_CHECK_CURSORS, a cursor outside its buffer stops the run here: output
// written past its buffer lands on the console's own fields, in the same object, where
// AddressSanitizer sees nothing wrong.
void check_cursor([[maybe_unused]] bool within, [[maybe_unused]] const char* what) {
#ifdef MEDIA_TESTES_CHECK_CURSORS
  if (!within) {
    std::fprintf(stderr, "media-testes: %s\n", what);
    std::abort();
  }
#endif
}

// Out of line: inlined into each caller, the passes that never repeat, read here, take 1.05x
// to 1.07x the time.
[[gnu::noinline]] reply read_carefully(float& value) {
  input_cursor in;
  return scan_number(in, console.float_step, value);
}

}  // namespace

reply read_number(float& value) {
  if (const std::size_t taken =
          scan_held(console.input + console.input_start, console.input_length - console.input_start,
                    console.float_step, value)) {
    console.input_start += taken;
    ++console.replies_held_whole;
    return reply::number;
  }
  return read_carefully(value);
}

held_bytes held_input() {
  return {console.input + console.input_start, console.input + console.input_length};
}

void mark_read(const char* cursor) {
  const held_bytes held = held_input();
  check_cursor(held.cursor <= cursor && cursor <= held.end, "input read outside the held bytes");
  console.input_start = static_cast<std::size_t>(cursor - console.input);
}

void write_text(std::string_view text) {
  if (text.size() > console_buffer_size - console.output_length) return write_in_blocks(text);
  std::memcpy(console.output + console.output_length, text.data(), text.size());
  console.output_length += text.size();
}

char* output_room(std::size_t size) {
  if (size > console_buffer_size - console.output_length) flush_output();
  return console.output + console.output_length;
}

void keep_output(std::size_t size) {
  check_cursor(console.output_length <= console_buffer_size &&
                   size <= console_buffer_size - console.output_length,
               "output kept past the end of its buffer");
  console.output_length += size;
}

std::size_t output_free() { return console_buffer_size - console.output_length; }

int finish_console() {
  flush_output();
  if (!console.io.close() && !failed()) fail("cannot write standard output");
  if (!failed()) return 0;
  std::fprintf(stderr, "%s\n", console.failure);
  return 1;
}

const char* console_failure() { return console.failure; }
