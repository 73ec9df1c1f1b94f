// The mean of three marks, as the x87 forms it.
#pragma once

#include <cstdint>

// (n1 + n2 + n3) / 3 as a 64-bit-significand long double (x87 extended precision) forms it:
// each step rounded to 64 bits and only the quotient to float, so that a sum such as
// 2^24 + 1 + 1 keeps both ones.
float mean_of_three(float n1, float n2, float n3);

// Marks in two steps, for a reader that keeps the units of the replies it knows: a mark is
// zero or a whole number of 2^-40 below 2^21 in magnitude (its units are 0 when it is not a
// mark), and the mean of three is formed from their sum, unless that is below 2^30 units (zero
// included), which mean_of_three takes.
std::int64_t units_of_mark(std::uint32_t bits);
// The bits of the mark of so many units, which are not 0.
std::uint32_t bits_of_mark(std::int64_t units);
bool mean_of_units(std::int64_t total, float& mean);
