// The fast layer for batches: replies that the careful reader has already answered, looked up
// by their bytes, and whole options and average passes taken from the held input at once.
// Everything here falls back to the careful reader; without it the program only runs slower.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Takes every option and every whole pass that it can from the bytes held, writing what the
// dialogue writes for them; stops before the first it cannot take (an option 0, a reply it
// does not know, a pass cut short by the end of the held bytes), which the dialogue reads.
// Returns how many steps (options) the dialogue then takes on its own before it calls again:
// none, or many while replies neither repeat nor are plain.
std::size_t take_batch();

// For the tests: how many replies the table has answered, how many were read from their
// words as plain replies, and how many the table did not know (the careful grammar answered
// most of them for it, on the spot), since forget_replies, which also empties the table.
struct batch_counts {
  std::size_t known, plain, missed;
};
batch_counts batch_counts_so_far();
// The same for the texts of means, which the table of means is asked for only while it finds
// most of them.
batch_counts mean_counts_so_far();
void forget_replies();

// For the tests: the pair of slots that a reply's key falls in (the reply and the white-space
// byte after it, up to 8 bytes), and how many pairs the table has.
std::size_t pair_of_reply(std::string_view reply_and_space);
std::size_t reply_table_pairs();
// What a reply read from its word as a plain reply (digits, at most one point) reads as,
// given with the white-space byte after it (up to 8 bytes); false when it is not read so.
bool plain_reply_bits(std::string_view reply_and_space, std::uint32_t& bits);
// The slot of the table of means that a sum of units falls in.
std::size_t mean_slot_of(std::int64_t total);
