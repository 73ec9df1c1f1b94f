#include "console.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One system call per 64 KiB each way when fed from a file or a pipe.
constexpr std::size_t buffer_size = output_buffer::size;

[[noreturn]] void fail_output() {
  std::fprintf(stderr, "media-testes: cannot write standard output: %s\n", std::strerror(errno));
  std::exit(1);
}

// A descriptor left non-blocking by whoever started us must not make a busy loop.
void wait_for(int fd, short event) {
  pollfd ready{fd, event, 0};
  while (poll(&ready, 1, -1) < 0 && errno == EINTR) continue;
}

void flush_output() {
  using output_buffer::bytes, output_buffer::length;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes + done, length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_for(STDOUT_FILENO, POLLOUT);
    } else if (n == 0 || errno != EINTR) {
      fail_output();
    }
  }
  length = 0;
}

char input[buffer_size];
std::size_t input_start = 0;
std::size_t input_length = 0;
bool input_ended = false;

// A read error is taken as the end of input: nothing more can come.
bool fill_input() {
  if (input_ended) return false;
  std::memmove(input, input + input_start, input_length - input_start);
  input_length -= input_start;
  input_start = 0;
  // The read may wait for a person or a program that waits for our prompt.
  flush_output();
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, input + input_length, buffer_size - input_length);
    if (n > 0) {
      input_length += static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_for(STDIN_FILENO, POLLIN);
    } else if (n == 0 || errno != EINTR) {
      input_ended = true;
      return false;
    }
  }
}

// Holds the read position in locals while a number is read: the stores of its digits could
// otherwise alias the buffer's bookkeeping and force a reload after every byte.
struct standard_input {
  std::size_t start = input_start;
  std::size_t length = input_length;
  standard_input() = default;
  standard_input(const standard_input&) = delete;
  ~standard_input() { input_start = start; }

  // After a refill, even one that met the end, the bytes not yet read have moved to the front
  // of the buffer: the position is taken afresh either way.
  int peek(std::size_t ahead) {
    if (start + ahead >= length) [[unlikely]] {
      input_start = start;
      while (input_start + ahead >= input_length && fill_input()) continue;
      start = input_start;
      length = input_length;
      if (start + ahead >= length) return -1;
    }
    return static_cast<unsigned char>(input[start + ahead]);
  }
  void skip(std::size_t n) { start += n; }
};

}  // namespace

reply read_number(float& value) {
  standard_input in;
  return scan_number(in, value);
}

char output_buffer::bytes[output_buffer::size];
std::size_t output_buffer::length = 0;

void output_buffer::write_through(std::string_view text) {
  for (;;) {
    const std::size_t n = std::min(text.size(), size - length);
    std::memcpy(bytes + length, text.data(), n);
    length += n;
    text.remove_prefix(n);
    if (text.empty()) return;
    flush_output();
  }
}

void close_output() {
  flush_output();
  if (::close(STDOUT_FILENO) != 0) fail_output();
}
