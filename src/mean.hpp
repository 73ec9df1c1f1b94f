// The arithmetic of one average: the mean of three marks and its text.
#pragma once

#include <cstddef>

// (n1 + n2 + n3) / 3 as a 64-bit-significand long double (x87 extended precision) forms it:
// each step rounded to 64 bits and only the quotient to float, so that a sum such as
// 2^24 + 1 + 1 keeps both ones.
float mean_of_three(float n1, float n2, float n3);

// Room for the longest text: a minus sign, 39 digits, the point and two decimals.
constexpr std::size_t mean_text_size = 48;

// Writes the mean with exactly two decimals, as "%.2f" writes it, at out, which has room for
// mean_text_size bytes; returns its length.
std::size_t format_mean(float n4, char* out);
