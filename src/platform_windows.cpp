#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform.hpp"

namespace {

DWORD saved_error = 0;

// Each call moves at most this much, as ReadFile and WriteFile count in a DWORD.
constexpr std::size_t largest_call = 1 << 30;

}  // namespace

namespace platform {

std::ptrdiff_t read_input(char* buffer, std::size_t size) {
  DWORD got = 0;
  if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer,
               static_cast<DWORD>(std::min(size, largest_call)), &got, nullptr)) {
    return static_cast<std::ptrdiff_t>(got);
  }
  saved_error = GetLastError();
  // A pipe whose writer has gone is the end of input, as on POSIX.
  if (saved_error == ERROR_BROKEN_PIPE || saved_error == ERROR_HANDLE_EOF) return 0;
  return -1;
}

bool write_output(const char* bytes, std::size_t size) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (size > 0) {
    DWORD done = 0;
    if (!WriteFile(out, bytes, static_cast<DWORD>(std::min(size, largest_call)), &done, nullptr)) {
      saved_error = GetLastError();
      return false;
    }
    if (done == 0) {
      saved_error = ERROR_WRITE_FAULT;
      return false;
    }
    bytes += done;
    size -= done;
  }
  return true;
}

bool close_output() {
  if (CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE))) return true;
  saved_error = GetLastError();
  return false;
}

bool ctrl_z_ends_input() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

const char* last_error() {
  static char text[256];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                saved_error, 0, text, sizeof text, nullptr);
  // The system's texts end in a full stop and a line end; ours end in neither.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == '.' || text[length - 1] == ' ')) {
    --length;
  }
  if (length == 0) {
    std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(saved_error));
  } else {
    text[length] = '\0';
  }
  return text;
}

}  // namespace platform
