// The mean of three marks, as the x87 forms it.
#pragma once

// (n1 + n2 + n3) / 3 as a 64-bit-significand long double (x87 extended precision) forms it:
// each step rounded to 64 bits and only the quotient to float, so that a sum such as
// 2^24 + 1 + 1 keeps both ones.
float mean_of_three(float n1, float n2, float n3);

// The same by the path that takes any floats, without the shortcut that mean_of_three takes
// for marks; for the tests, which hold the two to the same bits.
float general_mean_of_three(float n1, float n2, float n3);
