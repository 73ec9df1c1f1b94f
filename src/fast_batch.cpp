// The batch layer, one loop in stages over the held bytes, pass after pass: the pass's replies
// found, each by the first byte up to ' ' after it (find_reply); each read (read_reply): by the
// exact table when it is short, from its bytes to what the careful grammar answered for them,
// or by the plain reader for digits with at most one point, of 1 to 15 bytes, or else by the
// careful grammar itself; then the mean and its text (write_mean). A reply's value depends on
// its bytes alone when white space follows them: the grammar stops there, and looks at most
// two bytes past an e. The modes that choose between the table and the plain reader, and when
// the layer stands aside, are in the table above batch_tuning, and nowhere else.
#include "fast_batch.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "console.hpp"
#include "mean.hpp"
#include "mean_text.hpp"
#include "messages.hpp"
#include "number.hpp"
#include "option.hpp"
#include "test_hooks.hpp"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// The modes of the layer, all judged at the end of a window: once window_replies replies have
// been read since the last, at the next call to take_batch or a quarter of a window's options
// into one. A window is judged by its share of misses among the replies the table could have
// answered: a reply of up to 7 bytes counts as known, missed, or read by the plain reader
// first; one of 8 bytes or more that only the careful grammar reads counts as missed, as the
// dialogue reads it as fast (counted as read, the replies of 22 digits take 1.25 times as
// long); one of 8 to 15 bytes read by the plain reader counts only towards the window's
// length, but where shortest_plain_counted_as_missed is not 0 (32-bit processors), one of
// that many bytes or more counts as missed: there the dialogue reads those of 10 to 15 bytes
// faster (read from two words, the plain replies of 10 bytes take 1.08 times as long with x87
// math, 1.05 with SSE), and those of 9 no faster (read from their first word and last byte,
// 0.99 times as long with x87 math, 0.95 with SSE).
//
// table first: at the start, and after windows_reading_plain windows of plain first (after
//   16, the varied marks take 1.01x as long). A reply of up to 7 bytes is looked up; a miss is
//   read by the careful grammar and kept. Replies of 8 to 15 bytes go to the plain reader, the
//   rest to the careful grammar, in every state but standing aside. Leaves for plain first
//   after a window with more than 1 in plain_above_misses missed (the marks of two decimals
//   miss half of their first window).
// plain first: the plain reader tried before the table. Leaves for table first, as above, or
//   for standing aside after a window with more than 1 in aside_above_misses missed: more
//   than one reply of each pass (its option and three values) on average. Or, where
//   one_word_aside_above is not 0 (32-bit processors), after a window in which more than 1 in
//   one_word_aside_above of the replies judged and the plain ones of 8 bytes were plain ones
//   of 8 bytes: the dialogue reads those faster where they never repeat (read in the layer,
//   the plain replies of 8 bytes take 1.03 to 1.04 times as long, the 7 and 8 bytes half and
//   half 1.04 to 1.07). They are not counted as missed, so that short repeated replies among
//   them keep the layer in table first, and not at more than 1 in 4: the 7 and 8 bytes with
//   half of all repeated, a quarter of 8, then took 1.18 times as long with x87 math.
// standing aside: the dialogue takes so many steps (options) alone: first_steps_aside (some
//   1.5 MB of passes), twice as many each time in a row up to most_steps_aside (some 50 MB),
//   first_steps_aside again after a window that missed less. Leaves for plain first, as it
//   was, after them.
// means table on: at the start, and after windows_without_means windows off (without the
//   table, the marks in quarters take 1.43x as long). A mean of marks is looked up by the sum
//   of their units; a miss is kept. Leaves for off after a window in which more than 1 in
//   means_off_above_misses lookups missed (missing at random, the million passes take 1.25x
//   as long).
// means table off: every mean's text formed afresh.
// The tables: 2^reply_slot_bits slots of 16 bytes for replies, 2^mean_slot_bits of 16 bytes
// for means, some 320 KiB in all, within the 2 MiB the program may take.
//
// The tool that plants faults leaves this struct alone: nothing but these constants is in it.
struct batch_tuning {
  std::size_t window_replies = 4096;
  std::size_t plain_above_misses = 2;
  std::size_t aside_above_misses = 4;
  std::size_t means_off_above_misses = 8;
  int windows_reading_plain = 64;
  int windows_without_means = 16;
  std::size_t first_steps_aside = 1 << 16;
  std::size_t most_steps_aside = 1 << 21;
  int reply_slot_bits = 14;
  int mean_slot_bits = 12;
  std::size_t shortest_plain_counted_as_missed =
      sizeof(std::size_t) < sizeof(std::uint64_t) ? 10 : 0;
  std::size_t one_word_aside_above = sizeof(std::size_t) < sizeof(std::uint64_t) ? 3 : 0;
};
constexpr batch_tuning tuning{};

// What a reply that is not a number, or too large, is stored as: a NaN, which no reply reads
// as, and which choose_option takes for an option other than 1 and 0.
constexpr u32 refused_bits = 0xffffffff;

// What a reply reads as: the units of a mark other than zero, doubled, or else its float's
// bits (or refused_bits) in the top half with the lowest bit set. Three marks are then summed
// as they are: their bits are not taken apart again for every pass (which takes the marks of
// two decimals and the same shape 1.04 times as long, the million passes 1.02).
using known = u64;
constexpr known known_bits(u32 bits) { return u64{bits} << 32 | 1; }
constexpr known refused = known_bits(refused_bits);
known known_of(u32 bits) {
  const std::int64_t units = units_of_mark(bits);
  return units != 0 ? static_cast<u64>(units) << 1 : known_bits(bits);
}
bool is_mark(known value) { return (value & 1) == 0; }
// A zero, kept as its bits (which the choice of option below needs), sums as a mark of no units.
bool sums_as_mark(known value) { return is_mark(value) || value == known_bits(0); }
std::int64_t units_of(known mark) { return static_cast<std::int64_t>(mark) >> 1; }
u32 bits_of(known value) {
  return is_mark(value) ? bits_of_mark(units_of(value)) : static_cast<u32>(value >> 32);
}

// Replies of up to 7 bytes and the white space after them, each slot a key of 8 and what it
// reads as; each pair of slots in a line of the cache.
struct slot {
  u64 key;
  known value;
};

// The texts of the means of marks, each looked up by the sum of their units, of which it is
// a function: up to 7 bytes, its length in the last byte (0 in an empty slot).
struct mean_slot {
  std::int64_t total;
  u64 text;
};

std::size_t mean_slot_index(std::int64_t total) {
  return static_cast<u64>(total) * 0x9e3779b97f4a7c15u >> (64 - tuning.mean_slot_bits);
}

struct batch_state {
  alignas(2 * sizeof(slot)) slot slots[std::size_t{1} << tuning.reply_slot_bits];
  mean_slot means[std::size_t{1} << tuning.mean_slot_bits];
  batch_counts counts;
  batch_counts at_window_start;
  std::size_t next_steps_aside = tuning.first_steps_aside;
  int windows_left_reading_plain = 0;
  batch_counts mean_counts, means_at_window_start;
  int windows_left_without_means = 0;
  // Plain replies counted as missed, and of 8 bytes, of those counted in counts.long_plain.
  std::size_t plain_as_missed = 0, plain_as_missed_at_window_start = 0;
  std::size_t one_word_plain = 0, one_word_plain_at_window_start = 0;
};
batch_state batch;

constexpr u64 ones = 0x0101010101010101;
constexpr u64 highs = ones * 0x80, lows = ~highs;

// The stops of w: the top bit of each byte from 0 to ' ' (which holds all white space, the
// byte after the held ones and no byte of a number), exact up to the first of them in memory:
// that is all that is used. Little-endian, a borrow runs only from a stop to later bytes, so
// a subtraction serves (testing each byte apart, the ten million options take 1.10x the
// time); big-endian, it would run towards earlier bytes, so each byte is tested apart.
constexpr u64 stops_in(u64 w) {
  if constexpr (std::endian::native == std::endian::little) {
    return (w - ones * (' ' + 1)) & ~w & highs;
  } else {
    return ~((w & lows) + ones * (0x80 - ' ' - 1)) & ~w & highs;
  }
}

// Of the stops, the one of the byte that comes first in memory, alone.
constexpr u64 first_stop(u64 stops) {
  if constexpr (std::endian::native == std::endian::little) {
    return stops & -stops;
  } else {
    return stops == 0 ? 0 : u64{1} << (63 - std::countl_zero(stops));
  }
}

// The offset of the byte that a stop is in, or of the first of several; 8 for none. Unsigned,
// so that no widening waits on it where the next reply's place is worked out (signed, the
// marks of two decimals take 1.02 times as long, those in quarters 1.04).
// On a 32-bit processor the word's halves are counted apart: g++ counts a whole one on 32-bit
// x86 by a call to its library (the million passes then take 1.03 times as long).
constexpr std::size_t offset_of(u64 stop) {
  if constexpr (std::endian::native == std::endian::little && sizeof(std::size_t) < sizeof stop) {
    const auto low = static_cast<u32>(stop), high = static_cast<u32>(stop >> 32);
    return static_cast<unsigned>(low != 0 ? std::countr_zero(low) : 32 + std::countr_zero(high)) >>
           3;
  }
  return static_cast<unsigned>(std::endian::native == std::endian::little
                                   ? std::countr_zero(stop)
                                   : std::countl_zero(stop)) >>
         3;
}

// The bytes of w up to the one whose stop is given, and the stop, which then stands for the
// key's length: "7 " and "7\0 " differ, and an empty slot (all zeros) matches nothing.
constexpr u64 key_of(u64 w, u64 stop) {
  if constexpr (std::endian::native == std::endian::little) {
    return (w & (stop - 1)) | stop;
  } else {
    return (w & ~((stop >> 7) - 1)) | stop;
  }
}

// The pair of slots a key may be in.
slot* slots_for(u64 key) {
  const u64 spread = key * 0x9e3779b97f4a7c15u;
  return batch.slots + 2 * (spread >> (64 - tuning.reply_slot_bits + 1));
}

u64 word_at(const char* bytes) {
  u64 word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The word's bytes as a little-endian word: byte i of memory in bits 8i to 8i + 7.
constexpr u64 in_memory_order(u64 w) {
  if constexpr (std::endian::native == std::endian::little) {
    return w;
  } else {
    u64 reversed = 0;
    for (int i = 0; i < 8; ++i) reversed = reversed << 8 | (w >> (8 * i) & 0xff);
    return reversed;
  }
}

// The first n bytes of a word in memory order, n from 1 to 8.
constexpr u64 first_bytes(std::size_t n) { return ~u64{0} >> (64 - 8 * n); }

// The top bit of each byte of x, in memory order, that is not a digit's value (0 to 9).
constexpr u64 not_digits(u64 x) { return (((x & lows) + ones * (0x80 - 10)) | x) & highs; }

// The number that the first count bytes of x (digits' values, in memory order; count from 1
// to 8) spell, the first the most significant: moved to the top bytes, then joined in pairs,
// fours and eights.
constexpr u64 number_of_digits(u64 x, std::size_t count) {
  u64 v = x << (64 - 8 * count);
  v = (v * (10 * 256 + 1)) >> 8 & 0x00ff00ff00ff00ff;
  v = (v * (100 * 65536 + 1)) >> 16 & 0x0000ffff0000ffff;
  return (v * (10000 * (u64{1} << 32) + 1)) >> 32;
}

// The digits before a point, at the byte whose bit is given (or before none, for 0): all the
// bytes below it.
constexpr u64 bytes_before(u64 point) { return (point >> 7) - 1; }

// Whether the reply in x, a digit's byte holding its value, is digits with at most one point
// among them, others being not_digits(x).
constexpr bool is_plain(u64 x, u64 others) {
  constexpr u64 points = ones * ('.' ^ '0');
  return ((others ^ (others & -others)) | ((x ^ points) & (others >> 7) * 0xff)) == 0;
}

// How many of the n bytes (1 to 8) of a plain reply come before its point, others being the
// point's stop or none, with no branch (which would guess wrong on whole numbers and decimals
// mixed). Where a word is a register, by the stop's offset, cut to n when there is none (the
// way below takes the plain replies of 6 bytes 1.02 times as long); where it is two, by the
// bytes before the point summed in the top byte of a product (the offset takes the varied
// marks of three decimals 1.04 times as long with SSE).
constexpr std::size_t point_place(u64 others, std::size_t n) {
  if constexpr (sizeof(std::size_t) >= sizeof(u64)) {
    return std::min(static_cast<std::size_t>(std::countr_zero(others)) / 8, n);
  } else {
    return static_cast<std::size_t>(((bytes_before(others) & first_bytes(n) & ones) * ones) >> 56);
  }
}

// The reply of n bytes (1 to 8) in x, which is_plain takes, as the grammar takes it apart
// (leading zeros counted as digits): its digits moved together in digits, how many in count,
// and in point how many come before the point.
struct plain_word {
  u64 digits;
  std::size_t count;
  std::size_t point;
};
constexpr plain_word parts_of_plain(u64 x, u64 others, std::size_t n) {
  const u64 before = bytes_before(others);
  return {(x & before) | ((x >> 8) & ~before), n - (others != 0), point_place(others, n)};
}

// A plain reply's digits as one number, how many, and how many come before the point; a count
// of 0 for a reply that is not plain. Small enough to be returned in registers.
struct plain_number {
  u64 significand;
  std::uint32_t count, point;
};

// A plain reply of 9 bytes, x being its first 8 as plain_reply has them: they must be digits
// and at most one point, as a plain reply of 8, and the last byte a digit, or the point after
// 8 digits. Apart from the longer ones, as it needs no second word's digits joined (read
// as they are, the plain replies of 9 bytes took 1.04 times as long as the dialogue's reader).
plain_number nine_byte_plain_number(u64 x, unsigned char last_byte) {
  const u64 others = not_digits(x);
  const unsigned last = last_byte - unsigned{'0'};
  const bool whole = others == 0, last_digit = last < 10;
  if (!(is_plain(x, others) & (last_digit | (whole & (last_byte == '.'))))) return {0, 0, 0};
  if (whole) {
    const auto count = static_cast<std::uint32_t>(8 + last_digit);
    return {number_of_digits(x, 8) * (last_digit ? 10 : 1) + (last_digit ? last : 0), count, count};
  }
  const plain_word first = parts_of_plain(x, others, 8);
  return {number_of_digits(first.digits | u64{last} << 56, 8), 8,
          static_cast<std::uint32_t>(first.point)};
}

// A plain reply of 9 to 15 bytes, x being its first 8 as plain_reply has them: the 8 bytes
// of the first word must be digits and at most one point, and so must the rest in the second
// word, with one point between them. Past one of 9, the second word holds 2 to 7 bytes, and so
// at least one digit besides the point, or two. Out of line, so that the short replies' path
// keeps its registers.
[[gnu::noinline]] plain_number long_plain_number(const char* reply, u64 x, std::size_t n) {
  if (n == 9) return nine_byte_plain_number(x, static_cast<unsigned char>(reply[8]));
  const std::size_t n_second = n - 8;
  const u64 x_second = (in_memory_order(word_at(reply + 8)) ^ (ones * '0')) & first_bytes(n_second);
  const u64 others_first = not_digits(x), others_second = not_digits(x_second);
  const plain_word first = parts_of_plain(x, others_first, 8);
  const plain_word second = parts_of_plain(x_second, others_second, n_second);
  const bool first_plain = is_plain(x, others_first);
  const bool second_plain = is_plain(x_second, others_second);
  if (!(first_plain & second_plain & (first.count + second.count >= n - 1))) {
    return {0, 0, 0};
  }
  const auto count = static_cast<std::uint32_t>(first.count + second.count);
  if (first.count == 8) {  // the point, if any, in the second word
    return {number_of_digits(first.digits, 8) * integer_powers_of_ten[second.count] +
                number_of_digits(second.digits, second.count),
            count, static_cast<std::uint32_t>(8 + second.point)};
  }
  // The first digit of the second word moved into the first; digits, all of them, follow it.
  const std::size_t later = second.count - 1;
  return {number_of_digits(first.digits | x_second << 56, 8) * integer_powers_of_ten[later] +
              number_of_digits(x_second >> 8, later),
          count, static_cast<std::uint32_t>(first.point)};
}

// The reply of n bytes (1 to 8) in bytes, a digit's byte holding its value and the bytes past
// the reply zero, when it is plain and the byte after it white space, as the grammar takes it
// apart; a count of 0 for any other reply. The check first, and the digits only past it (the
// other way round, the plain replies of 5 and 6 bytes take 1.02 times as long).
constexpr plain_number plain_in_word(u64 bytes, std::size_t n, bool after_space) {
  const u64 others = not_digits(bytes);            // one at most, the point
  const bool some_digit = n - (others != 0) != 0;  // not the point alone
  if (!(is_plain(bytes, others) & after_space & some_digit)) return {0, 0, 0};
  const plain_word plain = parts_of_plain(bytes, others, n);
  return {number_of_digits(plain.digits, plain.count), static_cast<std::uint32_t>(plain.count),
          static_cast<std::uint32_t>(plain.point)};
}

// The reply of n bytes (8 to 15) at reply, whose first 8 bytes are first, as plain_in_word
// takes it. Where marks do not repeat, the varied marks of three decimals take 1.47 times as
// long without the plain reader.
plain_number plain_reply(const char* reply, u64 first, std::size_t n) {
  const u64 x = in_memory_order(first) ^ (ones * '0');
  const bool after_space = is_space(static_cast<unsigned char>(reply[n]));
  if (n > 8) return after_space ? long_plain_number(reply, x, n) : plain_number{0, 0, 0};
  return plain_in_word(x, n, after_space);
}

// A plain reply has fewer digits than the later ones begin at.
constexpr later_digits no_later_digits{};

decimal decimal_of(const plain_number& plain) {
  return {false, plain.significand, static_cast<int>(plain.count), false, plain.point};
}

// The integer steps for a plain reply. Out of line, with its decimal: in the plain reader's
// frame, the decimal whose address they take would be stored for every reply (2.5% more
// instructions on the varied marks of three decimals). Its parts one by one: as one struct,
// the plain reader packs the count and point into one register for every reply (the varied
// marks took 641 instructions a pass, now 626).
[[gnu::noinline]] rounded plain_by_integers(u64 significand, std::uint32_t count,
                                            std::uint32_t point) {
  return round_by_integers(decimal_of({significand, count, point}), no_later_digits);
}

// The value of the plain reply of n bytes (8 to 15) at reply, whose first 8 bytes are word.
// The byte after it is loaded, not shifted out of the word (which takes the varied marks 1.02
// times as long). Out of line: inline, the 32-bit x86 builds keep fewer of the loop's values
// in registers (with SSE, the ten million options take 1.20 times as long, the million passes
// 1.06).
[[gnu::noinline]] bool read_plain(const char* reply, u64 word, std::size_t n, known& value) {
  const plain_number plain = plain_reply(reply, word, n);
  if (plain.count == 0) return false;
  value = known_of(round_decimal_or(decimal_of(plain), float_step_allowed(), [&] {
                     return plain_by_integers(plain.significand, plain.count, plain.point);
                   }).magnitude);
  return true;
}

// A fact the compiler may take as known where it cannot find it itself; checked where the
// build asks (-fsanitize=unreachable, in the sanitize build). Told only to the compilers
// that take it, g++ and clang.
constexpr void known_that([[maybe_unused]] bool fact) {
#if defined(__GNUC__)
  if (!fact) __builtin_unreachable();
#endif
}

// The value of the plain reply of n bytes (0 to 7) at reply, whose first bytes are word, as
// read_plain reads one of 8 to 15 (none of 0 bytes, at a byte that is not white space). Apart,
// so that what the length means for the digits is known where they are rounded, with no test
// of it (in one reader of 1 to 15 bytes, 13 instructions and 6 branches a reply more on the
// varied marks of three decimals).
[[gnu::noinline]] bool read_short_plain(const char* reply, u64 word, std::size_t n, known& value) {
  known_that(n < sizeof word);  // the mask below shifts by less than 64
  const u64 x = (in_memory_order(word) ^ (ones * '0')) & ((u64{1} << 8 * n) - 1);
  const plain_number plain =
      plain_in_word(x, n, is_space_by_halves(static_cast<unsigned char>(reply[n])));
  if (plain.count == 0) return false;
  // At most 7 digits, which are below 2^24, and the point at most after them: a whole number
  // when they end at it, and else within the float step's powers.
  static_assert(integer_powers_of_ten[7] <= float_significand_limit && 7 <= float_step_powers);
  const decimal d = decimal_of(plain);
  known_that(d.significand < float_significand_limit && d.point - d.count <= 0 &&
             d.point - d.count >= -7);
  value = known_of(round_decimal_or(d, float_step_allowed(), [&] {
                     return plain_by_integers(plain.significand, plain.count, plain.point);
                   }).magnitude);
  return true;
}

// What the careful grammar answers for the n bytes at reply, or false when the answer depends
// on more than these bytes: when the byte after them is not white space, when the number ends
// before it, and for a refused reply unless its line ends there (the rest of the line is
// discarded). Out of line: it is the slow path, and inline it would take registers from the
// loop.
[[gnu::noinline]] bool read_carefully(const char* reply, std::size_t n, known& value) {
  u32 bits;
  const int after = static_cast<unsigned char>(reply[n]);
  if (!is_space(after)) return false;
  held_source in{reply};
  decimal d;
  later_digits later;
  if (scan_decimal(in, d, later) == reply::refused) {
    bits = refused_bits;
  } else if (in.position != reply + n) {
    return false;
  } else {
    const rounded r = round_decimal(d, later, float_step_allowed());
    bits = r.step == rounding_step::too_large ? refused_bits : signed_bits(d.negative, r.magnitude);
  }
  value = known_of(bits);
  return bits != refused_bits || after == '\n';
}

// Stage one: where a reply is in the held bytes, found by the first stop after it, which the
// held bytes always have (the byte after them). A long reply is found 8 bytes at a time.
struct found_reply {
  const char* bytes;
  std::size_t length;
  u64 word;  // its first 8 bytes
  // The stops in word, the first that of the byte after it: none for a reply of 8 bytes or
  // more. All of them, not the first alone, whose test the compiler would not know from theirs
  // (5 instructions a reply more on the varied marks).
  u64 stops;
};

// The length of a reply of 16 bytes or more. Out of line: inline, its loop takes registers
// from the loop of passes.
[[gnu::noinline]] std::size_t length_of_long_reply(const char* reply) {
  std::size_t length = 2 * sizeof(u64);
  u64 stops;
  while ((stops = stops_in(word_at(reply + length))) == 0) length += sizeof(u64);
  return length + offset_of(stops);
}

[[gnu::always_inline]] inline found_reply find_reply(const char* at) {
  u64 word = word_at(at);
  u64 stops = stops_in(word);
  if (offset_of(stops) == 0) [[unlikely]] {  // white space before the reply
    while (is_space(static_cast<unsigned char>(*at))) ++at;
    word = word_at(at);
    stops = stops_in(word);
  }
  if (stops != 0) return {at, offset_of(stops), word, stops};
  if (const u64 more = stops_in(word_at(at + sizeof word)); more != 0) {
    return {at, sizeof word + offset_of(more), word, 0};
  }
  return {at, length_of_long_reply(at), word, 0};
}

// Stage two: what a reply reads as, or false when it cannot be read here. One of up to 7
// bytes is looked up in the table, or read by the plain reader first when plain_first; one
// of 8 to 15 by the plain reader; what neither reads, by the careful grammar, and kept in the
// table when it is short.
[[gnu::always_inline]] inline bool read_reply(const found_reply& reply, known& value,
                                              bool plain_first) {
  if (reply.stops == 0) {
    if (reply.length < 16 && read_plain(reply.bytes, reply.word, reply.length, value)) {
      ++batch.counts.long_plain;
      if (tuning.shortest_plain_counted_as_missed != 0) {
        batch.plain_as_missed += reply.length >= tuning.shortest_plain_counted_as_missed;
      }
      if (tuning.one_word_aside_above != 0) batch.one_word_plain += reply.length == sizeof(u64);
      return true;
    }
    ++batch.counts.careful;
    return read_carefully(reply.bytes, reply.length, value);
  }
  if (plain_first && read_short_plain(reply.bytes, reply.word, reply.length, value)) {
    ++batch.counts.plain;
    return true;
  }
  const u64 key = key_of(reply.word, first_stop(reply.stops));
  slot* const pair = slots_for(key);
  // The slot that may hold it chosen by an index, then one test: a branch on which slot,
  // waiting on the loads, guesses wrong for a third of the million passes' replies (they take
  // 1.4 times as long).
  const slot& chosen = pair[static_cast<std::size_t>(pair[0].key != key)];
  if (chosen.key == key) {
    ++batch.counts.known;
    value = chosen.value;
    return true;
  }
  ++batch.counts.missed;
  if (!read_carefully(reply.bytes, reply.length, value)) return false;
  pair[1] = pair[0];
  pair[0] = {key, value};
  return true;
}

// The next reply from at, found and read, moving at past it and the byte after it; false, at
// unmoved, when it cannot be read here.
[[gnu::always_inline]] inline bool next_reply(const char*& at, known& value, bool plain_first) {
  const found_reply reply = find_reply(at);
  if (!read_reply(reply, value, plain_first)) return false;
  at = reply.bytes + reply.length + 1;
  return true;
}

// A text of up to 7 bytes as a word to store, its length in the last byte.
u64 text_word(const char* text, std::size_t length) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, text, length);
  bytes[7] = static_cast<unsigned char>(length);
  u64 word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}
std::size_t text_length(u64 word) {
  return std::endian::native == std::endian::little ? word >> 56 : word & 0xff;
}

// Stages three and four: the mean of three values and its text, written at out; its length.
// A mean of marks is formed from the sum of their units, its text looked up by that sum when
// means_on; any other, as the careful path forms it.
[[gnu::always_inline]] inline std::size_t write_mean(const known (&values)[3], bool means_on,
                                                     char* out) {
  const bool marks =
      is_mark(values[0] | values[1] | values[2]) ||
      (sums_as_mark(values[0]) && sums_as_mark(values[1]) && sums_as_mark(values[2]));
  // Not marks, no sum: one of bits taken for units must never find a kept text.
  const std::int64_t total =
      marks ? units_of(values[0]) + units_of(values[1]) + units_of(values[2]) : 0;
  const bool look_up = marks & means_on;
  mean_slot& kept = batch.means[look_up ? mean_slot_index(total) : 0];
  batch_counts& means = batch.mean_counts;
  if (look_up && (kept.total == total) & (kept.text != 0)) {
    ++means.known;
    std::memcpy(out, &kept.text, sizeof kept.text);
    return text_length(kept.text);
  }
  means.missed += look_up;
  std::size_t length = marks ? format_mean_of_units(total, out) : 0;
  bool by_units = length != 0;
  if (length == 0) {  // near a halfway point, or not all marks: the float's text
    float mean;
    by_units = marks && mean_of_units(total, mean);
    if (!by_units) {
      mean = mean_of_three(std::bit_cast<float>(bits_of(values[0])),
                           std::bit_cast<float>(bits_of(values[1])),
                           std::bit_cast<float>(bits_of(values[2])));
    }
    length = format_mean(mean, out);
  }
  if (look_up && by_units && length < sizeof kept.text) kept = {total, text_word(out, length)};
  return length;
}

consteval native_text joined(std::initializer_list<native_text> texts) {
  native_text out{};
  for (const native_text& text : texts) {
    for (std::size_t i = 0; i < text.size; ++i) out.bytes[out.size++] = text.bytes[i];
  }
  return out;
}

// What a pass writes before its mean: three prompts and the heading.
constexpr native_text pass_opening = joined(
    {messages::value_prompt, messages::value_prompt, messages::value_prompt, messages::heading});

char* put(char* out, const native_text& text) {
  std::memcpy(out, text.bytes, text.size);
  return out + text.size;
}

// The most a pass writes (an error line is shorter).
constexpr std::size_t pass_room = pass_opening.size + mean_text_size + messages::after_mean.size;

// The loop's cursors within their buffers, where the build asks for the check: the output at
// most at its end, the input at most at the held end.
void check_cursors([[maybe_unused]] const char* out, [[maybe_unused]] const char* out_end,
                   [[maybe_unused]] const char* at, [[maybe_unused]] const held_bytes& held) {
#ifdef MEDIA_TESTES_CHECK_CURSORS
  if (out > out_end || at < held.cursor || at > held.end) std::abort();
#endif
}

// The share of misses in a window: whether more than one in `above` of replies missed.
constexpr bool missed_more_than(std::size_t missed, std::size_t replies, std::size_t above) {
  return above * missed > replies;
}

// The means table's mode judged at the end of a window (see the table above batch_tuning).
void judge_means() {
  const batch_counts& now = batch.mean_counts;
  const std::size_t missed = now.missed - batch.means_at_window_start.missed;
  const std::size_t looked_up = missed + now.known - batch.means_at_window_start.known;
  if (batch.windows_left_without_means != 0) {
    --batch.windows_left_without_means;
  } else if (missed_more_than(missed, looked_up, tuning.means_off_above_misses)) {
    batch.windows_left_without_means = tuning.windows_without_means;
  }
  batch.means_at_window_start = now;
}

// At the end of a window, the modes judged (see the table above batch_tuning); how many steps
// the layer stands aside from now on, 0 for none.
std::size_t steps_to_stand_aside() {
  const batch_counts &now = batch.counts, &then = batch.at_window_start;
  const std::size_t plain_as_missed =
      tuning.shortest_plain_counted_as_missed != 0
          ? batch.plain_as_missed - batch.plain_as_missed_at_window_start
          : 0;
  const std::size_t missed =
      now.missed - then.missed + now.careful - then.careful + plain_as_missed;
  const std::size_t judged = missed + now.known - then.known + now.plain - then.plain;
  if (judged + now.long_plain - then.long_plain - plain_as_missed < tuning.window_replies) return 0;
  batch.at_window_start = now;
  batch.plain_as_missed_at_window_start = batch.plain_as_missed;
  std::size_t one_word = 0;
  if (tuning.one_word_aside_above != 0) {
    one_word = batch.one_word_plain - batch.one_word_plain_at_window_start;
    batch.one_word_plain_at_window_start = batch.one_word_plain;
  }
  judge_means();
  if (batch.windows_left_reading_plain == 0) {
    if (missed_more_than(missed, judged, tuning.plain_above_misses)) {
      batch.windows_left_reading_plain = tuning.windows_reading_plain;
    }
    return 0;
  }
  --batch.windows_left_reading_plain;
  if (!missed_more_than(missed, judged, tuning.aside_above_misses) &&
      !missed_more_than(one_word, judged + one_word, tuning.one_word_aside_above)) {
    batch.next_steps_aside = tuning.first_steps_aside;
    return 0;
  }
  const std::size_t steps = batch.next_steps_aside;
  batch.next_steps_aside = std::min(2 * steps, tuning.most_steps_aside);
  return steps;
}

}  // namespace

// Flattened, and each stage always inline: the stages and what they call in one function, but
// for the readers kept out of line above. With the stages inline and take_batch out of line
// instead, the loop keeps fewer of its values in registers: the never-repeating passes take
// 1.04 times as long, the million passes 1.08; flattened with the stages only inline, the
// million passes take 1.2 times as long on 32-bit x86. Not inlined into its caller: link-time
// optimization puts it in main, where g++ takes code for run once and divides by constants
// with the processor's division (the mean's text by 100, once a pass). Inlined, on x86-64,
// the replies of 20 to 30 digits, the ten million options and the never-repeating passes took
// 1.02 times as long, the plain replies of 5 bytes 1.03; the million passes 0.98.
[[gnu::flatten, gnu::noinline]] std::size_t take_batch() {
  if (const std::size_t steps = steps_to_stand_aside()) return steps;
  char* out = output_room(4 * pass_room);
  char* const out_first = out;
  char* const out_end = out + output_free();
  char* const out_limit = out_end - pass_room;
  const held_bytes held = held_input();
  const char* at = held.cursor;
  const known one = known_of(bits_of_one);
  bool means_on = batch.windows_left_without_means == 0;
  bool plain_first = batch.windows_left_reading_plain != 0;
  std::size_t steps_aside = 0;
  for (std::size_t options = 0; out <= out_limit; ++options) {
    if (options == tuning.window_replies / 4) {
      steps_aside = steps_to_stand_aside();
      if (steps_aside != 0) break;
      means_on = batch.windows_left_without_means == 0;
      plain_first = batch.windows_left_reading_plain != 0;
    }
    const char* next = at;
    known option;
    // A pass, as most are, by its first two bytes, with no lookup (without, the million passes
    // take 1.14 times as long, the marks 1.15 to 1.20).
    if (std::memcmp(at, "1 ", 2) == 0) {
      option = one;
      next = at + 2;
    } else if (!next_reply(next, option, plain_first)) {
      break;
    }
    // 1 is a mark, and so is every option other than 0 that is a mark (a zero is kept as its
    // bits): the choice needs no mark's bits but those of 1.
    // Merged by a mask: a branch on the kind of option guesses wrong on mixed ones (without,
    // the ten million options take 1.6x the time).
    const u32 mark_bits = option == one ? bits_of_one : refused_bits;
    const u32 is_a_mark = 0 - static_cast<u32>(is_mark(option));
    const option_choice choice =
        choose_option((mark_bits & is_a_mark) | (static_cast<u32>(option >> 32) & ~is_a_mark));
    if (choice == option_choice::leave) break;
    if (choice == option_choice::other) {
      out = put(out, messages::error);
      at = next;
      check_cursors(out, out_end, at, held);
      continue;
    }
    known values[3];
    if (!next_reply(next, values[0], plain_first) || values[0] == refused ||
        !next_reply(next, values[1], plain_first) || values[1] == refused ||
        !next_reply(next, values[2], plain_first) || values[2] == refused) {
      break;
    }
    out = put(out, pass_opening);
    out += write_mean(values, means_on, out);
    out = put(out, messages::after_mean);
    at = next;
    check_cursors(out, out_end, at, held);
  }
  keep_output(static_cast<std::size_t>(out - out_first));
  mark_read(at);
  return steps_aside;
}

batch_counts batch_counts_so_far() { return batch.counts; }

batch_counts mean_counts_so_far() { return batch.mean_counts; }

void forget_replies() { batch = batch_state{}; }

std::size_t pair_of_reply(std::string_view reply_and_space) {
  u64 word{};
  std::memcpy(&word, reply_and_space.data(), std::min(reply_and_space.size(), sizeof word));
  const u64 key = key_of(word, first_stop(stops_in(word)));
  return static_cast<std::size_t>(slots_for(key) - batch.slots) / 2;
}

std::size_t reply_table_pairs() { return std::size(batch.slots) / 2; }

std::size_t mean_slot_of(std::int64_t total) { return mean_slot_index(total); }

std::size_t shortest_plain_reply_counted_as_missed() {
  return tuning.shortest_plain_counted_as_missed;
}

bool eight_byte_plain_replies_stand_aside() { return tuning.one_word_aside_above != 0; }

bool plain_reply_bits(std::string_view reply_and_space, std::uint32_t& bits) {
  char bytes[2 * sizeof(u64)] = {};
  std::memcpy(bytes, reply_and_space.data(), std::min(reply_and_space.size(), sizeof bytes));
  const u64 word = word_at(bytes), second = word_at(bytes + sizeof word);
  const u64 stops = stops_in(word);
  // 16 when there is no white space
  const std::size_t n = stops != 0 ? offset_of(stops) : sizeof word + offset_of(stops_in(second));
  if (n == 0 || n == sizeof bytes) return false;
  known value;
  if (!(n < sizeof word ? read_short_plain : read_plain)(bytes, word, n, value)) return false;
  bits = bits_of(value);
  return true;
}
