#pragma once

// One average pass: asks for three values and writes their mean. False when input ended
// before the third value, in which case no mean is written.
bool average_of_three();
