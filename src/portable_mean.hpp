#pragma once

// The mean of three floats exactly as a 64-bit-significand long double gives it, computed
// with 64-bit integers alone: for platforms whose long double is something else.
float portable_mean_of_three(float n1, float n2, float n3);
