// A reply's value depends on its bytes alone, when they are followed by white space: the
// grammar stops at white space and looks at most two bytes past an e, so a table from a
// reply's bytes to what the careful grammar answered for them can never answer wrongly.
// Batches of marks repeat a few thousand texts; one whose texts do not repeat is found by
// its misses. Then a reply of digits with at most one point among them, as marks are, is read
// from its word, with no table; when many are not that either, the layer stands aside for a
// while.
#include "fast_batch.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "console.hpp"
#include "mean.hpp"
#include "mean_text.hpp"
#include "messages.hpp"
#include "number.hpp"
#include "option.hpp"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// What a reply that is not a number, or too large, is stored as: a NaN, which no reply reads
// as, and which choose_option takes for an option other than 1 and 0.
constexpr u32 refused_bits = 0xffffffff;

// What a known reply reads as: the units of a mark other than zero, doubled, or else its
// float's bits (or refused_bits) in the top half with the lowest bit set. Three marks are
// then summed as they are: their bits are not taken apart again for every pass (which takes
// the marks of two decimals and the same shape 1.04 times as long, the million passes 1.02).
using known = u64;
constexpr known known_bits(u32 bits) { return u64{bits} << 32 | 1; }
constexpr known refused = known_bits(refused_bits);
known known_of(u32 bits) {
  const mark_units mark = units_of_mark(bits);
  return mark.units != 0 ? static_cast<u64>(mark.units) << 1 : known_bits(bits);
}
bool is_mark(known value) { return (value & 1) == 0; }
std::int64_t units_of(known mark) { return static_cast<std::int64_t>(mark) >> 1; }
u32 bits_of(known value) {
  return is_mark(value) ? bits_of_mark(units_of(value)) : static_cast<u32>(value >> 32);
}

// Replies of up to 7 bytes and the white space after them, each slot a key of 8 and what it
// reads as; each pair of slots in a line of the cache.
constexpr int slot_bits = 14;
struct slot {
  u64 key;
  known value;
};

// Replies in each window, which is judged by the share that missed. After one in which more
// than half missed the table, plain replies are read from their words first for so many
// windows (the thousand texts of the marks of two decimals are half of its first window; for
// 16 windows, the varied marks take 1.01 times as long). After one in which more than a
// quarter missed even so, the layer stands aside for so many dialogue steps, each an option
// read by the careful reader (some 1.5 MB of passes, twice as many each time in a row, up to
// some 50 MB). A quarter, as when the first reply of each pass misses, the option before it,
// read as a reply after a pass that the careful path read, makes up the other half.
constexpr std::size_t window_replies = 4096;
constexpr int windows_reading_plain = 64;
constexpr std::size_t first_steps_aside = 1 << 16, most_steps_aside = 1 << 21;

// The texts of the means of marks, each looked up by the sum of their units, of which it is
// a function: up to 7 bytes, its length in the last byte (0 in an empty slot). Without, the
// marks in quarters take 1.43 times as long.
constexpr int mean_slot_bits = 12;
struct mean_slot {
  std::int64_t total;
  u64 text;
};

std::size_t mean_slot_index(std::int64_t total) {
  return static_cast<u64>(total) * 0x9e3779b97f4a7c15u >> (64 - mean_slot_bits);
}

struct batch_state {
  alignas(2 * sizeof(slot)) slot slots[1 << slot_bits];
  mean_slot means[1 << mean_slot_bits];
  batch_counts counts;
  batch_counts at_window_start;
  std::size_t next_steps_aside = first_steps_aside;
  int windows_left_reading_plain = 0;
  // The means' texts are looked up only while most are found: a lookup that misses at random
  // costs more than it saves (the million passes take 1.25x the time). Judged with the
  // replies, a window at a time; off, for so many windows.
  batch_counts mean_counts, means_at_window_start;
  int windows_without_means = 0;
};
constexpr int windows_off_for_means = 16;
batch_state batch;

constexpr u64 ones = 0x0101010101010101;
constexpr u64 highs = ones * 0x80, lows = ones * 0x7f;

// The top bit of each byte of w from 0 to ' ' (which holds all white space, the byte after
// the held ones and no byte of a number), exact up to the first of them in memory: that is
// all that is used. Little-endian, a borrow runs only from a marked byte to later ones, so a
// subtraction serves (testing each byte apart, the ten million options take 1.10x the time);
// big-endian, it would run towards earlier bytes, so each byte is tested apart.
constexpr u64 bytes_to_blank(u64 w) {
  if constexpr (std::endian::native == std::endian::little) {
    return (w - ones * (' ' + 1)) & ~w & highs;
  } else {
    return ~((w & lows) + ones * (0x80 - ' ' - 1)) & ~w & highs;
  }
}

// Of the marks, the one of the byte that comes first in memory, alone.
constexpr u64 first_mark(u64 marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return marks & (0 - marks);
  } else {
    return marks == 0 ? 0 : u64{1} << (63 - std::countl_zero(marks));
  }
}

// The offset of the byte that a mark is in, or of the first of several marks. Unsigned, so
// that no widening waits on it where the next reply's place is worked out (signed, the marks
// of two decimals take 1.02 times as long, those in quarters 1.04).
constexpr std::size_t offset_of(u64 mark) {
  return static_cast<unsigned>(std::endian::native == std::endian::little
                                   ? std::countr_zero(mark)
                                   : std::countl_zero(mark)) >>
         3;
}

// The bytes of w up to the one marked (mark being its top bit, clear in a byte up to ' '),
// and the mark, which then stands for the key's length: "7 " and "7\0 " differ, and an empty
// slot (all zeros) matches nothing.
constexpr u64 key_of(u64 w, u64 mark) {
  if constexpr (std::endian::native == std::endian::little) {
    return (w & ((mark << 1) - 1)) | mark;
  } else {
    return (w & ~((mark >> 7) - 1)) | mark;
  }
}

// The pair of slots a key may be in.
slot* slots_for(u64 key) {
  const u64 spread = key * 0x9e3779b97f4a7c15u;
  return batch.slots + 2 * (spread >> (64 - slot_bits + 1));
}

// The reply's bytes as a little-endian word: byte i of memory in bits 8i to 8i + 7.
constexpr u64 in_memory_order(u64 w) {
  if constexpr (std::endian::native == std::endian::little) {
    return w;
  } else {
    u64 reversed = 0;
    for (int i = 0; i < 8; ++i) reversed = reversed << 8 | (w >> (8 * i) & 0xff);
    return reversed;
  }
}

// The parts of the reply of n bytes (1 to 7) at the start of word, when they are digits with
// at most one point among them and the byte after them, after, is white space, as the grammar
// takes them apart (leading zeros counted as digits); false for any other reply. With one branch:
// where marks do not repeat, the table misses at random and stands aside, and the varied
// marks of three decimals take 1.47 times as long as read so.
bool plain_decimal(u64 word, std::size_t n, int after, decimal& d) {
  const u64 bytes = in_memory_order(word);
  const u64 x = (bytes ^ (ones * '0')) & ((u64{1} << (8 * n)) - 1);  // a digit's byte: its value
  // The top bit of each byte of the reply but digits: one at most, the point's.
  const u64 others = (((x & lows) + ones * (0x80 - 10)) | x) & highs;
  const u64 point_byte = (others >> 7) * 0xff, before_point = (others >> 7) - 1;
  const std::size_t count = n - (others != 0);
  const bool plain = ((others & (others - 1)) == 0) &
                     (((x ^ (ones * ('.' ^ '0'))) & point_byte) == 0) & (count != 0) &
                     is_space(after);
  if (!plain) return false;
  // The digits side by side, the last in the top byte, then as one number.
  u64 v = ((x & before_point) | ((x >> 8) & ~before_point)) << (64 - 8 * count);
  v = (v * (10 * 256 + 1)) >> 8 & 0x00ff00ff00ff00ff;
  v = (v * (100 * 65536 + 1)) >> 16 & 0x0000ffff0000ffff;
  v = (v * (10000 * (u64{1} << 32) + 1)) >> 32;
  d.negative = false;
  d.significand = v;
  d.count = static_cast<int>(count);
  d.point = others != 0 ? std::countr_zero(others) / 8 : static_cast<long long>(n);
  d.dropped_nonzero = false;
  return true;
}

// A plain reply has fewer digits than the later ones begin at.
constexpr later_digits no_later_digits{};

// The value of the plain reply of n bytes at reply, whose first 8 bytes are word. The byte
// after it is loaded, not shifted out of the word (which takes the varied marks 1.02 times as
// long). Out of line: inline, the 32-bit x86 builds keep fewer of the loop's values in
// registers (with SSE, the ten million options take 1.20 times as long, the million passes
// 1.06).
[[gnu::noinline]] bool read_plain(const char* reply, u64 word, std::size_t n, known& value) {
  decimal d;
  if (!plain_decimal(word, n, static_cast<unsigned char>(reply[n]), d)) return false;
  value = known_of(round_decimal(d, no_later_digits, float_step_allowed()).magnitude);
  return true;
}

// What the careful grammar answers for the n bytes at reply, or false when the answer depends
// on more than the bytes of the key: when the byte after them is not white space, when the
// number ends before it, and for a refused reply unless its line ends there (the rest of the
// line is discarded).
bool learn(const char* reply, std::size_t n, known& value) {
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

// The next reply from at, in the held bytes, as a known value, moving at past it and the byte
// after it; false, at unmoved, when it is not known and cannot be learned here. A plain reply
// is read from its word first when plain_first.
bool next_reply(const char*& at, known& value, bool plain_first) {
  const char* reply = at;
  u64 word;
  std::memcpy(&word, reply, sizeof word);
  // The reply runs to the first byte up to ' ', part of its key: the table holds only keys
  // whose last byte is white space, so that the byte after the held ones, or another control
  // byte, is read by the careful path. So is a reply of 8 bytes or more, found by no mark.
  u64 marks = bytes_to_blank(word);
  if (offset_of(marks) == 0) [[unlikely]] {  // white space before the reply
    while (is_space(static_cast<unsigned char>(*reply))) ++reply;
    std::memcpy(&word, reply, sizeof word);
    marks = bytes_to_blank(word);
  }
  if (marks == 0) {
    ++batch.counts.missed;
    return false;
  }
  // Where the next reply starts comes from all the marks, not from the first alone: two
  // operations fewer on the chain from one reply to the next (without, the marks of two
  // decimals take 1.04 times as long, those in quarters 1.06).
  const std::size_t n = offset_of(marks);
  if (plain_first && read_plain(reply, word, n, value)) {
    ++batch.counts.plain;
    at = reply + n + 1;
    return true;
  }
  const u64 key = key_of(word, first_mark(marks));
  slot* const pair = slots_for(key);
  // Which slot holds it is chosen by a mask: a branch, waiting on the loads, guesses wrong for
  // a third of the million passes' replies (without, they take 1.30x the time).
  const bool in_first = pair[0].key == key;
  if (in_first | (pair[1].key == key)) {
    ++batch.counts.known;
    const known first = pair[0].value, second = pair[1].value;
    value = second ^ ((first ^ second) & (0 - u64{in_first}));
  } else {
    ++batch.counts.missed;
    if (!learn(reply, n, value)) return false;
    pair[1] = pair[0];
    pair[0] = {key, value};
  }
  at = reply + n + 1;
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

// Whether the table of means has missed too often of late to pay for itself; then it is not
// asked for so many windows.
void judge_means() {
  const batch_counts& now = batch.mean_counts;
  const std::size_t missed = now.missed - batch.means_at_window_start.missed;
  const std::size_t looked_up = missed + now.known - batch.means_at_window_start.known;
  if (batch.windows_without_means != 0) {
    --batch.windows_without_means;
  } else if (8 * missed > looked_up) {
    batch.windows_without_means = windows_off_for_means;
  }
  batch.means_at_window_start = now;
}

// How many steps the table stands aside from now on: 0 but at the end of a window in which
// more than a quarter missed while plain replies were read first. When they were not, and
// more than half missed, they are read first from then on, for so many windows.
std::size_t steps_to_stand_aside() {
  const batch_counts &now = batch.counts, &then = batch.at_window_start;
  const std::size_t missed = now.missed - then.missed;
  const std::size_t replies = missed + now.known - then.known + now.plain - then.plain;
  if (replies < window_replies) return 0;
  batch.at_window_start = now;
  judge_means();
  if (batch.windows_left_reading_plain == 0) {
    if (2 * missed > replies) batch.windows_left_reading_plain = windows_reading_plain;
    return 0;
  }
  --batch.windows_left_reading_plain;
  if (4 * missed <= replies) {
    batch.next_steps_aside = first_steps_aside;
    return 0;
  }
  const std::size_t steps = batch.next_steps_aside;
  batch.next_steps_aside = std::min(2 * steps, most_steps_aside);
  return steps;
}

}  // namespace

// Flattened: the reads, the mean and its text in one function with no call per pass
// (without, the million passes take 1.16x the time, the ten million options 1.35x).
[[gnu::flatten]] std::size_t take_batch() {
  if (const std::size_t steps = steps_to_stand_aside()) return steps;
  char* out = output_room(4 * pass_room);
  char* const out_first = out;
  char* const out_limit = out + output_free() - pass_room;
  const held_bytes held = held_input();
  const char* at = held.cursor;
  const known one = known_of(bits_of_one);
  bool means_on = batch.windows_without_means == 0;
  bool plain_first = batch.windows_left_reading_plain != 0;
  std::size_t steps_aside = 0;
  // A window ends within some passes of its size: only its share of misses matters.
  for (std::size_t options = 0; out <= out_limit; ++options) {
    if (options == window_replies / 4) {
      steps_aside = steps_to_stand_aside();
      if (steps_aside != 0) break;
      means_on = batch.windows_without_means == 0;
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
      continue;
    }
    known values[3];
    if (!next_reply(next, values[0], plain_first) || values[0] == refused ||
        !next_reply(next, values[1], plain_first) || values[1] == refused ||
        !next_reply(next, values[2], plain_first) || values[2] == refused) {
      break;
    }
    out = put(out, pass_opening);
    const bool marks = is_mark(values[0] | values[1] | values[2]);
    // Not marks, no sum: one of bits taken for units must never find a kept text.
    const std::int64_t total =
        marks ? units_of(values[0]) + units_of(values[1]) + units_of(values[2]) : 0;
    const bool look_up = marks & means_on;
    mean_slot& kept = batch.means[look_up ? mean_slot_index(total) : 0];
    batch_counts& means = batch.mean_counts;
    if (look_up && (kept.total == total) & (kept.text != 0)) {
      ++means.known;
      std::memcpy(out, &kept.text, sizeof kept.text);
      out += text_length(kept.text);
    } else {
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
      out += length;
    }
    out = put(out, messages::after_mean);
    at = next;
  }
  keep_output(static_cast<std::size_t>(out - out_first));
  mark_read(at);
  return steps_aside;
}

batch_counts batch_counts_so_far() { return batch.counts; }

batch_counts mean_counts_so_far() { return batch.mean_counts; }

void forget_replies() { batch = batch_state{}; }

std::size_t pair_of_reply(std::string_view reply_and_space) {
  u64 word = 0;
  std::memcpy(&word, reply_and_space.data(), std::min(reply_and_space.size(), sizeof word));
  const u64 key = key_of(word, first_mark(bytes_to_blank(word)));
  return static_cast<std::size_t>(slots_for(key) - batch.slots) / 2;
}

std::size_t reply_table_pairs() { return std::size(batch.slots) / 2; }

std::size_t mean_slot_of(std::int64_t total) { return mean_slot_index(total); }

bool plain_reply_bits(std::string_view reply_and_space, std::uint32_t& bits) {
  char bytes[sizeof(u64)] = {};
  std::memcpy(bytes, reply_and_space.data(), std::min(reply_and_space.size(), sizeof bytes));
  u64 word;
  std::memcpy(&word, bytes, sizeof word);
  const std::size_t n = offset_of(bytes_to_blank(word));  // 8 when there is no white space
  known value;
  if (n == 0 || n == sizeof word || !read_plain(bytes, word, n, value)) return false;
  bits = bits_of(value);
  return true;
}
