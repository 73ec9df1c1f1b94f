#pragma once

#include "console.hpp"

// The whole dialogue, from the banner to the farewell, on a console started afresh. Returns
// the exit status.
int run_dialogue(const console_io& io);
