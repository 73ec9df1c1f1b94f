// Everything that differs between POSIX and Windows, behind one small interface:
// platform_posix.cpp and platform_windows.cpp each implement it, and the rest of the program
// does not know which it runs on.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The text newline: every "\n" the program writes becomes this.
#ifdef _WIN32
inline constexpr std::string_view line_end = "\r\n";
#else
inline constexpr std::string_view line_end = "\n";
#endif

// Reads up to size bytes of standard input, as bytes: how many were read, 0 at the end of
// input, -1 on a failure.
std::ptrdiff_t read_input(char* buffer, std::size_t size);

// Writes all of the bytes to standard output; false on a failure.
bool write_output(const char* bytes, std::size_t size);

// Closes standard output, so that a failure to deliver is seen; false on a failure.
bool close_output();

// Whether standard input is a Windows console, where a line that begins with Ctrl-Z (typed,
// then Enter) ends the input, as Ctrl-D does at a POSIX terminal.
bool ctrl_z_ends_input();

// Why the last failed call failed, in words; valid until the next call.
const char* last_error();

}  // namespace platform
