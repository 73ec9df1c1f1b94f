// What the tests look at inside the program, and nothing else uses: counts, slots and the
// paths that the fast layers take, so that a test can tell which path answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// How many replies the batch layer's table has answered, how many of up to 7 bytes were read
// by the plain reader first, how many the table did not know (the careful grammar answered
// most of them for it, on the spot), how many of 8 to 15 bytes the plain reader read, and how
// many the careful grammar read with no table (of 8 bytes or more, not plain), since
// forget_replies, which also empties the table.
struct batch_counts {
  std::size_t known, plain, missed, long_plain, careful;
};
batch_counts batch_counts_so_far();
// The same for the texts of means, which the table of means is asked for only while it finds
// most of them.
batch_counts mean_counts_so_far();
void forget_replies();

// The pair of slots that a reply's key falls in (the reply and the white-space byte after it,
// up to 8 bytes), and how many pairs the table has.
std::size_t pair_of_reply(std::string_view reply_and_space);
std::size_t reply_table_pairs();
// What a reply read by the plain reader (digits, at most one point) reads as, given with the
// white-space byte after it (up to 16 bytes); false when it is not read so.
bool plain_reply_bits(std::string_view reply_and_space, std::uint32_t& bits);
// The slot of the table of means that a sum of units falls in.
std::size_t mean_slot_of(std::int64_t total);
// How long a plain reply must be to count as missed in the batch layer's windows (where the
// dialogue reads such replies faster than the plain reader: on 32-bit processors), up to 15
// bytes; 0 where none does.
std::size_t shortest_plain_reply_counted_as_missed();
// Whether plain replies of 8 bytes, many of them, make the layer stand aside while plain
// replies are read first (where the dialogue reads them faster: on 32-bit processors).
bool eight_byte_plain_replies_stand_aside();

// How many numbers this run has read by the console's fast case, for a reply held whole in
// the buffer with the bytes looked at after it; the careful path reads the rest.
std::size_t replies_held_whole();

// The mean of three by the path that takes any floats, without the shortcut that
// mean_of_three takes for floats near each other; the tests hold the two to the same bits.
float general_mean_of_three(float n1, float n2, float n3);
