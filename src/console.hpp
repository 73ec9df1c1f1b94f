// The program's only ways to read and write: numbers from standard input, text to standard
// output.
#pragma once

#include <string_view>

#include "number.hpp"

// Reads the next number into value. A refused reply has had the rest of its line discarded.
reply read_number(float& value);

void write_text(std::string_view text);
void write_line(std::string_view text);
void write_line_end();

// Delivers all that was written and closes standard output. Like every write, exits with
// status 1 and a line on standard error when standard output fails.
void close_output();
