/*
 * Calls read, write and close directly on the standard descriptors, retries a read or write that
 * was interrupted or would block, and keeps the errno of a failure for last_error to put into
 * words.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform.hpp"

namespace {

int saved_errno = 0;

// A descriptor left non-blocking by whoever started us must not make a busy loop.
void wait_for(int fd, short event) {
  pollfd ready{fd, event, 0};
  while (poll(&ready, 1, -1) < 0 && errno == EINTR) continue;
}

// Judges by errno, so nothing may come between the failed call and this one; true means the caller
// should repeat its call.
bool should_wait(int fd, short event) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  wait_for(fd, event);
  return true;
}

}  // namespace

namespace platform {

std::ptrdiff_t read_input(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n >= 0) return n;
    if (!should_wait(STDIN_FILENO, POLLIN)) break;
  }
  saved_errno = errno;
  return -1;
}

bool write_output(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes, size);
    // A write may be partial: if 4 of 10 bytes go, the next call starts at the fifth with 6 left.
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0 || !should_wait(STDOUT_FILENO, POLLOUT)) {
      // A write that returns 0 sets no errno, so EIO is reported in its place.
      saved_errno = n == 0 ? EIO : errno;
      return false;
    }
  }
  return true;
}

bool close_output() {
  if (::close(STDOUT_FILENO) == 0) return true;
  saved_errno = errno;
  return false;
}

bool ctrl_z_ends_input() { return false; }

const char* last_error() { return std::strerror(saved_errno); }

}  // namespace platform
