// The mean's text.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the longest text: a minus sign, 39 digits, the point and two decimals.
constexpr std::size_t mean_text_size = 48;

// Writes the mean with exactly two decimals, as "%.2f" writes it, at out, which has room for
// mean_text_size bytes; returns its length.
std::size_t format_mean(float n4, char* out);

// The same for the mean of marks whose units of 2^-40 sum to total (see mean_of_units), formed
// from the sum where that gives the same text; 0 where it cannot tell, and for means of
// 10,000 or more.
std::size_t format_mean_of_units(std::int64_t total, char* out);
