// The fast layer for batches: whole options and average passes taken from the held input at
// once, their replies read by a table of those the careful grammar has answered, by a plain
// reader, or by the careful grammar itself. Without it the program only runs slower.
#pragma once

#include <cstddef>

// Takes every option and every whole pass that it can from the bytes held, writing what the
// dialogue writes for them; stops before the first it cannot take (an option 0, a reply that
// depends on bytes not yet held, a pass cut short by the end of the held bytes), which the
// dialogue reads. Returns how many steps (options) the dialogue then takes on its own before
// it calls again: none, or many while the layer stands aside (see the modes in fast_batch.cpp).
std::size_t take_batch();
