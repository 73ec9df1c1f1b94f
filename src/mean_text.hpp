// The mean's text.
#pragma once

#include <cstddef>

// Room for the longest text: a minus sign, 39 digits, the point and two decimals.
constexpr std::size_t mean_text_size = 48;

// Writes the mean with exactly two decimals, as "%.2f" writes it, at out, which has room for
// mean_text_size bytes; returns its length.
std::size_t format_mean(float n4, char* out);
