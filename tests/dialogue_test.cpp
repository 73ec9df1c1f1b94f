// The whole dialogue in-process, over a console in memory: input in chunks of every size,
// the Windows console's Ctrl-Z, failures to read and to write, and the floating-point state
// a process may inherit.
#include "dialogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cfloat>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mean.hpp"
#include "memory_io.hpp"
#include "messages.hpp"
#include "number.hpp"
#include "plain_reply.hpp"
#include "test_hooks.hpp"

namespace {

std::string text(std::string_view t) { return std::string(t); }

const std::string banner = text(messages::banner), prompt = text(messages::value_prompt),
                  error = text(messages::error), farewell = text(messages::farewell);

std::string result(std::string_view mean) {
  return text(messages::heading) + text(mean) + text(messages::after_mean);
}

// The output of a run and its exit status.
struct run_result {
  std::string output;
  int status;
};

run_result run(std::string_view input, std::size_t chunk = 1 << 16, bool ctrl_z = false,
               bool fail_after = false) {
  const int status = run_dialogue(memory_io::over(input, chunk, ctrl_z, fail_after));
  return {memory_io::memory.output, status};
}

// Input that passes through every kind of read: numbers split anywhere, refused replies, a
// long number, an exponent cut at the end.
const std::string varied = "1 7 8 9\n2 abc\n1 7,5 8.5e0 9 -3\r\n1e0 " + std::string(300, '1') +
                           "e-298 0.25 -1e+1\n1 1 1 1e";

TEST(Dialogue, WritesTheSameWhateverSizeTheInputComesIn) {
  const run_result whole = run(varied);
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.output, banner + prompt + prompt + prompt + result("8.00") + error + error +
                              prompt + prompt + error + prompt + prompt + result("6.37") + error +
                              error + prompt + prompt + prompt + result("1.00") + error + farewell)
      << whole.output;
  for (const std::size_t chunk : {1, 2, 3, 5, 64, 4095}) {
    const run_result pieces = run(varied, chunk);
    EXPECT_EQ(pieces.output, whole.output) << "in chunks of " << chunk;
    EXPECT_EQ(pieces.status, 0);
  }
}

// The fast case reads a reply only when it and the byte after it (two after an e) are held:
// here every number but the first, read before anything was held, and one at the very end; in
// chunks of one byte, none. What it leaves, the careful path reads, to the same output.
TEST(Dialogue, ReadsRepliesHeldWholeByTheFastCase) {
  struct held_case {
    std::string input;
    std::size_t chunk, held_whole;
  };
  for (const held_case& c :
       {held_case{"1 7 8 9 0\n", 1 << 16, 4}, held_case{"1 7 8 9 0", 1 << 16, 3},
        held_case{"2\nabc\n1e\n0\n", 1 << 16, 2}, held_case{"1 7 8 9 0\n", 1, 0}}) {
    const run_result r = run(c.input, c.chunk);
    EXPECT_EQ(replies_held_whole(), c.held_whole) << c.input << " in chunks of " << c.chunk;
    EXPECT_EQ(r.output, run(c.input, 1).output) << "the same output either way";
  }
}

// Where two long outputs first differ, npos when they do not: a message that a diff of
// megabytes would not be.
std::size_t first_difference(const std::string& a, const std::string& b) {
  if (a == b) return std::string::npos;
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                                  a.begin());
}

// The careful path's output: in chunks of one byte the batch layer never holds a reply and
// the byte after it, so neither the table nor the reading of plain replies is used.
std::string carefully(std::string_view input) {
  const batch_counts before = batch_counts_so_far();
  const std::string output = run(input, 1).output;
  EXPECT_EQ(batch_counts_so_far().known, before.known) << "the table answered in chunks of 1";
  EXPECT_EQ(batch_counts_so_far().plain, before.plain) << "read plainly in chunks of 1";
  return output;
}

// Replies of every kind, and the white space that may end them.
const std::vector<std::string> kinds_of_reply = [] {
  std::vector<std::string> replies = {"7",
                                      "8.5",
                                      "-3",
                                      "+1",
                                      "1.0",
                                      "1e0",
                                      "10.25",
                                      ".5",
                                      "5.",
                                      "1234567",
                                      "12345678",
                                      "1.234567",
                                      "0.000001",
                                      "-0.5e+1",
                                      "1e+x",
                                      "1e",
                                      "1e+",
                                      "7,5",
                                      "0x10",
                                      "1e39",
                                      "3.4028236e38",
                                      "1e-50",
                                      "-0",
                                      "0.0",
                                      "1.00000001",
                                      "0.99999999",
                                      "abc",
                                      "+",
                                      ".",
                                      "-.",
                                      "e5",
                                      "1\x1a",
                                      "1.2.3",
                                      "..5",
                                      "0012.5",
                                      "9:5",
                                      "1/2",
                                      "\xb5",
                                      "5\xae"
                                      "5"};
  replies.push_back({'7', '\0', '5'});  // NUL inside a reply
  replies.push_back(std::string(1, '\0'));
  return replies;
}();
const std::vector<std::string> reply_ends = {" ", "\t", "\n", "\v", "\f", "\r", "\r\n"};

// A reply as an option and as the three values of a pass.
std::string option_and_pass_of(const std::string& reply, const std::string& end) {
  return reply + end + "2\n1 " + reply + end + reply + end + reply + end + "4\n";
}

// Every reply as an option and as the three values of a pass, before each kind of white space:
// the table, cold and then warm, must give what the careful path gives, wherever the held
// bytes end (every chunk size up to the whole input).
TEST(ReplyTable, AnswersAsTheCarefulPathDoes) {
  std::size_t answered = 0;  // by the table, warm
  for (const std::string& reply : kinds_of_reply) {
    for (const std::string& end : reply_ends) {
      const std::string input = option_and_pass_of(reply, end) + "0\n";
      const std::string expected = carefully(input);
      forget_replies();
      EXPECT_EQ(run(input).output, expected) << "cold: " << input;
      const std::size_t known = batch_counts_so_far().known;
      EXPECT_EQ(run(input).output, expected) << "warm: " << input;
      answered += batch_counts_so_far().known - known;
      for (std::size_t chunk = 2; chunk <= input.size(); ++chunk) {
        EXPECT_EQ(run(input, chunk).output, expected) << input << " in chunks of " << chunk;
      }
    }
  }
  EXPECT_GT(answered, kinds_of_reply.size()) << "the table answered warm runs";
}

// Replies drawn from some thousands of texts, most of them repeating, so that many share a
// pair of slots in the table, some refused with more text on their line, separated by any
// white space and fed in random chunks: the same output as the careful path.
TEST(ReplyTable, AgreesWithTheCarefulPathOnRandomReplies) {
  std::mt19937 random(20261221);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::vector<std::string> words = {"abc", "+", "1e+x", "1e39", "x1", "-", "7,5"};
  const std::vector<std::string> spaces = {" ", "\n", "\r\n", "\t", "  "};
  auto reply = [&]() -> std::string {
    switch (pick(6)) {
      case 0:
        return words[pick(words.size())];
      case 1:
        return std::to_string(pick(100));
      case 2:
        return std::to_string(pick(40)) + "." + std::to_string(pick(100));
      case 3:
        return "-" + std::to_string(pick(10)) + "e-" + std::to_string(pick(3));
      case 4:
        return std::to_string(pick(1000000)) + "." + std::to_string(pick(1000));  // rarely repeats
      default:
        return std::to_string(pick(3)) + ".0" + std::to_string(pick(2));  // options near 1 and 0
    }
  };
  for (int batch = 0; batch < 40; ++batch) {
    std::string input;
    for (int i = 0; i < 400; ++i) {
      input += (pick(4) == 0 ? std::string("1") : reply()) + spaces[pick(spaces.size())];
    }
    input += "\n0\n";
    const std::string expected = carefully(input);
    if (batch % 10 == 0) forget_replies();
    const run_result whole = run(input);
    EXPECT_EQ(whole.output, expected) << input;
    const std::size_t chunk = 1 + pick(300);
    EXPECT_EQ(run(input, chunk).output, expected) << input << " in chunks of " << chunk;
  }
}

// Texts two to a pair of slots (in pairs apart from those of the 7 and the 8 of each pass),
// twice over, in less than a buffer of input and of output: the second time round the older
// text of each pair is answered from the other slot. Every reply is known but those of the
// first pass, which the careful path reads (nothing is held before it), the 7 and the 8 of
// the second, and each text the first time the table sees it.
TEST(ReplyTable, AnswersFromEitherSlotOfAPair) {
  std::map<std::size_t, std::vector<std::string>> pairs{{pair_of_reply("7 "), {"", "", ""}},
                                                        {pair_of_reply("8\n"), {"", "", ""}}};
  std::vector<std::string> texts;
  for (int i = 0; texts.size() < 300; ++i) {
    const std::string text = std::to_string(i) + ".5";
    std::vector<std::string>& in_pair = pairs[pair_of_reply(text + " ")];
    in_pair.push_back(text);
    if (in_pair.size() == 2) texts.insert(texts.end(), in_pair.begin(), in_pair.end());
  }
  std::string input;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) input += "1 " + text + " 7 8\n";
  }
  input += "0\n";
  forget_replies();
  const std::string output = run(input).output;
  ASSERT_LT(output.size(), console_buffer_size);
  // The option "1 " is no lookup.
  EXPECT_EQ(batch_counts_so_far().known, 3 * (2 * texts.size() - 1) - 2 - texts.size());
  EXPECT_EQ(output, carefully(input));
}

// Two options whose keys fall in the table's last pair, after one that the careful path
// reads: the first of the two, moved to the other slot by the second, is then answered from
// there, and moving it writes nothing past the table (where the counts are kept).
TEST(ReplyTable, KeepsTheLastPairWithinTheTable) {
  std::vector<std::string> options;
  for (int n = 2; options.size() < 2; ++n) {
    const std::string reply = std::to_string(n) + "\n";
    ASSERT_LT(pair_of_reply(reply), reply_table_pairs());
    if (pair_of_reply(reply) == reply_table_pairs() - 1) options.push_back(reply);
  }
  const std::string input = "2\n" + options[0] + options[1] + options[0] + "0\n";
  forget_replies();
  EXPECT_EQ(run(input).output, banner + error + error + error + error + farewell) << input;
  EXPECT_EQ(batch_counts_so_far().known, 1u) << input;
}

// A refused reply of up to 7 bytes that ends its line is kept in the table, as a number is:
// the careful path discards nothing after it, so its answer depends on its bytes alone. Here
// each is answered from the table from its second time on, and as the careful path reads it.
TEST(ReplyTable, KeepsRefusedRepliesThatEndTheirLine) {
  std::string input = "2\n";
  for (int i = 0; i < 1000; ++i) input += "abc\n1 7 x\n";
  input += "0\n";
  const std::string expected = carefully(input);
  forget_replies();
  EXPECT_EQ(run(input).output, expected);
  EXPECT_GE(batch_counts_so_far().known, 1000u - 2) << "the refused replies were not kept";
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Options that neither repeat nor are plain (their sign), one step each. Every 3,500th is of
// 8 bytes, which the careful path reads: the layer's next call then begins within a window,
// and judges it within the call.
std::string distinct_signed_options(int count) {
  std::string options;
  for (int i = 1; i <= count; ++i) {
    options += i % 3500 == 0 ? "+1" : "+";
    options += std::to_string(100'000 + i) + "\n";
  }
  return options;
}

// Replies that neither repeat nor are plain make the layer stand aside: after a window of
// them (a window runs to the end of a call, some 8,000 options here), plain replies are read
// first; after a second, the careful path reads the options that follow, some 65,536 of them,
// and then the layer answers again.
TEST(ReplyTable, StandsAsideWhileRepliesDoNotRepeat) {
  const std::string input = distinct_signed_options(30'000) + repeated("2\n", 70'000) +
                            repeated("1 7 8 9\n", 1000) + "0\n";
  forget_replies();
  const std::string output = run(input).output;
  const batch_counts counts = batch_counts_so_far();
  EXPECT_GE(replies_held_whole(), 60'000u) << "the careful path read the options";
  EXPECT_LT(counts.missed, 20'000u) << "the layer did not stand aside";
  EXPECT_GE(counts.known + counts.plain, 3000u) << "the layer answered the last passes";
  EXPECT_EQ(first_difference(output, carefully(input)), std::string::npos);
}

// Replies that neither repeat nor are plain make the layer stand aside for 65,536 steps after
// a window of them read plainly first, and then, when they still do not repeat, for twice as
// many: 140,000 of them, then options that repeat, which the layer answers only from some
// 221,000 steps on (from some 156,000 if it stood aside as long the second time).
TEST(ReplyTable, StandsAsideTwiceAsLongEachTimeInARow) {
  forget_replies();
  run(distinct_signed_options(140'000) + repeated("2\n", 100'000) + "0\n");
  const batch_counts counts = batch_counts_so_far();
  const std::size_t answered = counts.known + counts.plain;
  EXPECT_GT(answered, 0u) << "the layer did not come back";
  EXPECT_LT(answered, 30'000u) << "the layer came back too soon";
}

// Whether the plain reader takes the reply of reply_size bytes at the start of held (white
// space and more after it) exactly when it is plain, and then reads it as the careful grammar
// does, to the byte after it; in plain, whether it took it.
testing::AssertionResult read_as_the_grammar(std::string held, std::size_t reply_size,
                                             bool& plain) {
  std::uint32_t bits = 0;
  plain = plain_reply_bits(held, bits);
  if (plain != starts_with_plain_reply(held)) {
    return testing::AssertionFailure() << "[" << held << "] read as plain: " << plain;
  }
  if (!plain) return testing::AssertionSuccess();
  held += held_end;
  float careful = 0;
  if (scan_held(held.data(), held.size() - 1, false, careful) != reply_size ||
      std::bit_cast<std::uint32_t>(careful) != bits) {
    return testing::AssertionFailure() << "[" << held << "] read as bits " << bits;
  }
  return testing::AssertionSuccess();
}

// Every reply of up to 5 bytes made of those of numbers and their neighbours, random ones of
// 6 to 16, and random ones of 1 to 16 digits with a point or two among them, before white
// space and before other bytes: read by the plain reader exactly when it is plain, and then as
// the careful grammar reads it, to the byte after it.
TEST(PlainReplies, AreReadAsTheGrammarReadsThem) {
  const std::string bytes = "059./:-+e\xae\xb0\xb9";
  const std::vector<std::string> ends = {
      " ", "\n", "\r", "\t", "\v", "\f", "\x1f", "\x1a", std::string(1, '\0')};
  std::vector<std::string> replies = {""};
  for (std::size_t from = 0; replies[from].size() < 5; ++from) {
    for (const char b : bytes) replies.push_back(replies[from] + b);
  }
  std::mt19937 random(20270103);
  for (int i = 0; i < 20'000; ++i) {
    std::string reply(6 + random() % 11, ' ');
    for (char& b : reply) b = bytes[random() % bytes.size()];
    replies.push_back(reply);
    std::string digits(1 + random() % 16, ' ');
    for (char& b : digits) b = static_cast<char>('0' + random() % 10);
    for (unsigned points = random() % 3; points > 0; --points)
      digits[random() % digits.size()] = '.';
    replies.push_back(digits);
  }
  std::size_t read = 0;
  for (const std::string& reply : replies) {
    for (const std::string& end : ends) {
      bool plain = false;
      ASSERT_TRUE(read_as_the_grammar(reply + end + "1", reply.size(), plain));
      read += plain;
    }
  }
  EXPECT_GT(read, 1000u);
}

// Plain replies of 1 to 15 bytes, with a point at each place and with none, each lane (byte)
// holding in turn every byte that does not end a reply: read by the plain reader exactly when
// the reply is still plain, and then as the careful grammar reads it. Catches a reader that
// takes a neighbour of a digit or of the point for one (':' or '-' after the 8 digits of a
// reply of 9 bytes, read as a digit or as the point).
TEST(PlainReplies, TellEveryOtherByteInEveryLane) {
  std::size_t read = 0;
  for (std::size_t n = 1; n <= 15; ++n) {
    for (std::size_t point = 0; point <= n; ++point) {  // at n: none
      for (std::size_t lane = 0; lane < n; ++lane) {
        for (int b = ' ' + 1; b <= 0xff; ++b) {
          std::string reply = std::string("123456789012345").substr(0, n);
          if (point < n) reply[point] = '.';
          reply[lane] = static_cast<char>(b);
          bool plain = false;
          ASSERT_TRUE(read_as_the_grammar(reply + " 1", n, plain));
          read += plain;
        }
      }
    }
  }
  EXPECT_GT(read, 1000u);
}

// Passes of plain marks, each of them once, numbered from first on.
std::string distinct_plain_passes(int first, int count) {
  std::string passes;
  for (int i = first; i < first + count; ++i) {
    const std::string whole = std::to_string(i);
    passes += "1 " + whole + ".1 " + whole + ".2 " + whole + ".3\n";
  }
  return passes;
}

// Once a window has missed the table, plain replies are read from their words, with no lookup
// and no miss, window after window, in passes and in options alike: all but a few, those of
// the first pass (nothing is held before it) and where the held bytes end.
TEST(PlainReplies, AreReadWithNoLookupOnceTheTableMisses) {
  forget_replies();
  run(distinct_plain_passes(0, 3000) + "0\n");
  const batch_counts before = batch_counts_so_far();
  ASSERT_GT(before.plain, 0u) << "the plain reading did not begin";
  run(distinct_plain_passes(5000, 4000) + "0\n");
  EXPECT_LE(replies_held_whole(), 30u) << "the careful path read the passes";
  const batch_counts passes = batch_counts_so_far();
  EXPECT_GE(passes.plain - before.plain, 3u * 4000 - 30);
  EXPECT_LE(passes.known + passes.missed, before.known + before.missed + 10);
  run(repeated("2\n", 20'000) + "0\n");
  EXPECT_LE(replies_held_whole(), 10u) << "the careful path read the options";
  const batch_counts options = batch_counts_so_far();
  EXPECT_GE(options.plain - passes.plain, 20'000u - 10);
  EXPECT_LE(options.known + options.missed, passes.known + passes.missed + 10);
}

// While the table finds more than half of the replies of each window, plain ones are not read
// from their words: here it misses four replies in nine, each text once.
TEST(PlainReplies, AreNotReadWhileTheTableFindsMost) {
  std::string input;
  for (int i = 0; i < 3000; ++i) {
    const std::string a = std::to_string(3 * i), b = std::to_string(3 * i + 1),
                      c = std::to_string(3 * i + 2);
    input += "1 " + a + ".5 " + a + ".25 7\n1 " + b + ".5 8 9\n1 " + c + ".5 8 9\n";
  }
  input += "0\n";
  const std::string expected = carefully(input);
  forget_replies();
  EXPECT_EQ(run(input).output, expected);
  const batch_counts counts = batch_counts_so_far();
  EXPECT_EQ(counts.plain, 0u);
  EXPECT_GT(counts.known, 10'000u);
}

// Plain replies are read from their words for 64 windows after one that missed the table
// most, then looked up again: here passes that the table would answer throughout.
TEST(PlainReplies, GiveWayToTheTableAfter64Windows) {
  forget_replies();
  run(distinct_plain_passes(0, 3000) + "0\n");
  run(repeated("1 7 8 9\n", 150'000) + "0\n");
  const batch_counts counts = batch_counts_so_far();
  EXPECT_GT(counts.plain, 64u * 4096) << "the table came back too soon";
  EXPECT_GT(counts.known, 10'000u) << "the table did not come back";
}

// Replies of 8 bytes and more are read in the loop, not by the careful path one at a time:
// plain ones of up to 15 bytes by the plain reader, which counts none as a miss, so that the
// layer reads them all; the rest by the careful grammar, counted as misses, so that the layer
// stands aside after two windows with little else (some 2,900 passes of 6,000 here), as it
// does for plain ones of 10 to 15 bytes where those count as misses (32-bit processors), but
// not for those of 9. Each as the careful path reads it.
TEST(LongReplies, AreReadInTheLoop) {
  for (const char* const text :
       {"123.4567", "1234.5678", "12345.6789", "1234567.9012345", "123456789012345", "1234567.8",
        "-1234.5678", "12345678e-4", "1234567.89012345678"}) {
    const std::string reply = text;
    std::string passes;
    for (int i = 0; i < 6000; ++i) {
      std::string varied = reply;
      varied[varied.size() - 1 - i % 3] = static_cast<char>('0' + i % 10);
      passes += "1 " + varied + " 7 " + varied + "\n";
    }
    passes += "0\n";
    const std::string expected = carefully(passes);
    forget_replies();
    EXPECT_EQ(run(passes).output, expected) << reply;
    const batch_counts counts = batch_counts_so_far();
    const bool plain = starts_with_plain_reply(reply + " ");
    const std::size_t shortest = shortest_plain_reply_counted_as_missed();
    const bool missed = !plain || (shortest != 0 && reply.size() >= shortest);
    const std::size_t read_so = plain ? counts.long_plain : counts.careful;
    EXPECT_LE(plain ? counts.careful : counts.long_plain, 5u) << reply << ": the other way";
    if (missed) {
      EXPECT_GE(read_so, 4000u) << reply << ": not read in the loop";
      EXPECT_LT(read_so, 8000u) << reply << ": the layer did not stand aside";
    } else {
      EXPECT_LE(replies_held_whole(), 60u) << reply << ": the careful path read them";
      EXPECT_GE(read_so, 12'000u - 30) << reply;
    }
  }
}

// Options of 8 bytes or more, each after a pass so that the layer holds it: read in the loop,
// as the careful path reads them. Catches an option's bits taken from the wrong place in what
// it reads as: those of 8.131516e-20, one place up, are the bits of 1.
TEST(LongReplies, AreReadAsOptionsAsTheCarefulPathReadsThem) {
  for (const char* const option : {"8.131516e-20", "1.0000000", "00000001", "10000000e-7",
                                   "1.00000001", "0.0000000", "-0.000000", "12345678"}) {
    const std::string input = std::string("1 7 8 9\n") + option + " 5 6 7\n1 7 8 9\n0\n";
    const std::string expected = carefully(input);
    forget_replies();
    EXPECT_EQ(run(input).output, expected) << option;
    const batch_counts counts = batch_counts_so_far();
    EXPECT_GE(counts.careful + counts.long_plain, 1u) << option << ": not read in the loop";
  }
}

// Plain replies of 8 bytes, two in three, among plain ones of 7, none repeated: where many of
// 8 bytes make the layer stand aside while plain replies are read first (32-bit processors),
// it does so after a window of each mode; elsewhere it reads them all. Each as the careful
// path reads it.
TEST(LongReplies, OfEightBytesAmongOnesOfSevenThatNeverRepeat) {
  std::string passes;
  for (int i = 0; i < 6000; ++i) {
    passes += "1 " + std::to_string(1'000'000 + i) + " " + std::to_string(10'000'000 + i) + " " +
              std::to_string(20'000'000 + i) + "\n";
  }
  passes += "0\n";
  const std::string expected = carefully(passes);
  forget_replies();
  EXPECT_EQ(run(passes).output, expected);
  const batch_counts counts = batch_counts_so_far();
  if (eight_byte_plain_replies_stand_aside()) {
    EXPECT_GE(counts.long_plain, 2000u) << "not read in the loop";
    EXPECT_LT(counts.long_plain, 8000u) << "the layer did not stand aside";
  } else {
    EXPECT_GE(counts.long_plain, 12'000u - 30) << "the layer stood aside";
  }
}

// Replies of 8 to 40 bytes that the plain reader does not take (signed; refused, ending their
// line), in fewer passes than a window holds: each found to the white space after it and read
// in the loop by the careful grammar, none by the careful path one at a time, and each as the
// careful path reads it. Catches a long reply's length wrongly found (its search begun a word
// late, or stuck at its third word, or a reply of 16 bytes or more taken for one of 16) and a
// reply of 8 bytes or more left to the careful path.
TEST(LongReplies, AreFoundAndReadInTheLoopAtEveryLength) {
  for (std::size_t n = 8; n <= 40; ++n) {
    std::string number = "-" + std::string(n - 1, '1');
    const std::string refused(n, 'x');
    std::string passes = "2\n";
    for (int i = 0; i < 300; ++i) {
      number[n - 1 - i % 3] = static_cast<char>('0' + i % 10);
      passes += "1 " + number + " 7 " + number + "\n" + refused + "\n2\n2\n2\n";
    }
    passes += "0\n";
    const std::string expected = carefully(passes);
    forget_replies();
    const std::string output = run(passes).output;
    EXPECT_EQ(first_difference(output, expected), std::string::npos) << n << " bytes";
    EXPECT_LE(replies_held_whole(), 10u) << n << " bytes: the careful path read them";
  }
}

// After a window of replies that the table has not seen, plain ones (digits, at most one
// point) are read from their words: each kind of reply, read so or passed on to the table,
// must give what the careful path gives, wherever the held bytes end.
TEST(PlainReplies, AreReadAsTheCarefulPathReadsThem) {
  const std::string unseen = distinct_plain_passes(0, 3000);
  std::string kinds;
  for (const std::string& reply : kinds_of_reply) {
    for (const std::string& end : reply_ends) kinds += option_and_pass_of(reply, end);
  }
  kinds += "0\n";
  const std::string expected = carefully(kinds);
  for (const std::size_t chunk : {std::size_t{1} << 16, std::size_t{997}, std::size_t{64},
                                  std::size_t{9}, std::size_t{8}, std::size_t{2}}) {
    forget_replies();
    run(unseen + "0\n");
    const std::size_t plain = batch_counts_so_far().plain;
    EXPECT_GT(plain, 0u) << "the plain reading did not begin";
    EXPECT_EQ(run(kinds, chunk).output, expected) << "in chunks of " << chunk;
    if (chunk >= 64) {
      EXPECT_GT(batch_counts_so_far().plain, plain + 300) << "in chunks of " << chunk;
    }
  }
}

// Some of text, from a little before at, for a message.
std::string around(const std::string& text, std::size_t at) {
  return text.substr(at - std::min<std::size_t>(at, 20), 60);
}

// Plain replies of n bytes with each digit in each byte ("lane"), the other bytes those of a
// few backgrounds, with no point and with one at each place. The backgrounds begin with a zero,
// which the first lane's digits replace.
std::vector<std::string> every_digit_in_every_lane(std::size_t n) {
  std::vector<std::string> replies;
  for (const std::string background : {"000000000000000", "099999999999999", "012345678901234"}) {
    for (std::size_t point = 0; point <= n; ++point) {  // at n: none
      for (std::size_t lane = 0; lane < n; ++lane) {
        if (lane == point) continue;
        for (char digit = '0'; digit <= '9'; ++digit) {
          std::string reply = background.substr(0, n);
          reply[lane] = digit;
          if (point < n) reply[point] = '.';
          replies.push_back(reply);
        }
      }
    }
  }
  return replies;
}

// Each reply as the three marks of a pass, whose mean is the reply to two decimals; then beside
// its value negated, which the careful grammar reads (a sign), and a tiny mark of each sign:
// the mean is then "0.00" or "-0.00", the tiny mark's sign, only when the reply reads as exactly
// the float that the careful grammar reads, so that a difference in any digit shows, even past
// the second decimal. Negated without its leading zero, the reply's value takes no more bytes.
std::string passes_showing_every_digit(const std::vector<std::string>& replies) {
  std::string passes;
  for (const std::string& r : replies) {
    const std::string negated = "-" + (r[0] == '0' ? r.substr(1) : r);
    passes += "1 " + r + " " + r + " " + r + "\n";
    for (const char* tiny : {"1e-30", "-1e-30"}) {
      passes += "1 " + r + " " + negated + " " + tiny + "\n";
    }
  }
  return passes + "0\n";
}

// After a window of marks that the table has not seen, plain replies are read from their words:
// every digit in every lane of a 7-byte one, with and without a point, reads as the careful
// grammar reads it. Catches a wrong mask where the digits are joined into a number (pairs of
// pairs kept by 0x0000ffff000000ff: 1 3000000 0 0 gave 146666.67, not 1000000.00).
TEST(PlainReplies, ReadEveryDigitInEveryLaneOfSevenBytes) {
  const std::vector<std::string> replies = every_digit_in_every_lane(7);
  const std::string input = passes_showing_every_digit(replies);
  const std::string expected = carefully(input);
  forget_replies();
  run(distinct_plain_passes(0, 3000) + "0\n");
  const std::size_t plain = batch_counts_so_far().plain;
  const std::string output = run(input).output;
  const std::size_t at = first_difference(output, expected);
  EXPECT_EQ(at, std::string::npos) << around(output, at) << "\nfor\n" << around(expected, at);
  EXPECT_GT(batch_counts_so_far().plain - plain, 3 * replies.size()) << "not read as plain";
}

// The same for plain replies of 8 to 15 bytes, which a reader of two words may take.
TEST(PlainReplies, ReadEveryDigitInEveryLaneOfEightToFifteenBytes) {
  for (std::size_t n = 8; n <= 15; ++n) {
    const std::string input = passes_showing_every_digit(every_digit_in_every_lane(n));
    const std::string expected = carefully(input);
    forget_replies();
    run(distinct_plain_passes(0, 3000) + "0\n");
    const std::string output = run(input).output;
    const std::size_t at = first_difference(output, expected);
    EXPECT_EQ(at, std::string::npos) << n << " bytes: " << around(output, at) << "\nfor\n"
                                     << around(expected, at);
  }
}

// n 32nds, in as few digits as they take: a reply that the table can hold.
std::string in_32nds(int n) {
  std::string text = std::to_string(n / 32.0);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

// The texts of means kept by the sum of their marks' units, cold and then warm, as the careful
// path writes them: two sums that fall in one slot, texts of 7 bytes (kept) and of 8 (not),
// negative, and sums too small for the units (zero, -0 and a cancelling pass among them).
TEST(MeanTable, AnswersAsTheCarefulPathDoes) {
  auto total_of = [](std::initializer_list<float> marks) {
    std::int64_t total = 0;
    for (const float mark : marks) total += units_of_mark(std::bit_cast<std::uint32_t>(mark));
    return total;
  };
  // Two passes of marks in 32nds whose sums share a slot.
  std::vector<std::string> passes;
  std::map<std::size_t, int> first_in_slot;
  for (int k = 1; passes.size() < 2; ++k) {
    const std::size_t slot = mean_slot_of(total_of({k / 32.0f, 7, 8}));
    const auto [it, first] = first_in_slot.emplace(slot, k);
    if (!first) {
      for (const int i : {it->second, k}) {
        passes.push_back("1 " + in_32nds(i) + " 7 8\n");
      }
    }
  }
  ASSERT_NE(passes[0], passes[1]);
  for (const char* pass : {"1 1000 1000 1000\n", "1 10000 10000 10000\n", "1 -100 -100 -100\n",
                           "1 -1000 -1000 -1000\n", "1 7.25 -8.5 9\n", "1 0 0 0\n", "1 -0 -0 -0\n",
                           "1 0.0001 0.0001 0.0001\n", "1 5 -5 0.0001\n", "1 1e30 1 1\n",
                           // Near a rounding of the text, where one unit of the float's last place
                           // makes it 0.01: with a zero, which sums as a mark of no units; and with
                           // 1e-30, no mark, for which the marks are taken back to bits.
                           "1 1 -0.985 0\n", "1 1 -0.985 1e-30\n"}) {
    passes.push_back(pass);
  }
  // The first step of a run, read before anything is held, is the careful path's: an option.
  std::string input = "2\n";
  for (int round = 0; round < 2; ++round) {
    for (const std::string& pass : passes) input += pass;
  }
  input += "0\n";
  const std::string expected = carefully(input);
  forget_replies();
  EXPECT_EQ(run(input).output, expected) << "cold";
  const std::size_t known = mean_counts_so_far().known;
  EXPECT_EQ(run(input).output, expected) << "warm";
  // Warm, in each round, the means kept: those of 7 bytes, of 7.25 -8.5 9 and of 1 -0.985 0,
  // but not the two that share a slot, which push each other out.
  EXPECT_EQ(mean_counts_so_far().known - known, 2u * 4);
}

// The table of means is asked while it finds most of them (here all but the first, over three
// windows), and only then: after a window in which more than one in eight missed, not for 16
// windows; then again. A window is judged once 4,096
// replies have been looked up since the last, where a call begins, so that 14 windows' worth
// hold at most 14 judgements, and 20 more at least 10.
TEST(MeanTable, IsAskedOnlyWhileItFindsMost) {
  std::mt19937 random(20270102);
  auto mark = [&] { return in_32nds(std::uniform_int_distribution<int>(0, 319)(random)); };
  std::string scattered;  // sums from some thousand, a window and a half of them
  for (int i = 0; i < 2000; ++i) scattered += "1 " + mark() + " " + mark() + " " + mark() + "\n";
  auto same = [](int windows) {
    std::string passes;
    for (int i = 0; i < windows * 4096 / 3; ++i) passes += "1 7 8 9\n";
    return passes + "0\n";
  };
  forget_replies();
  run(same(3));
  const batch_counts found = mean_counts_so_far();
  EXPECT_GE(found.known, 3u * 4096 / 3 - 10) << "turned off while it found them";
  forget_replies();
  run(scattered + "0\n");
  const batch_counts scattered_counts = mean_counts_so_far();
  EXPECT_GT(8 * scattered_counts.missed, scattered_counts.known + scattered_counts.missed);
  run(same(14));
  EXPECT_EQ(mean_counts_so_far().known, scattered_counts.known) << "asked while off";
  run(same(20));
  EXPECT_GT(mean_counts_so_far().known, scattered_counts.known + 1000) << "not asked again";
}

struct ctrl_z_case {
  const char* name;
  std::string input;
  std::string output;
};

void PrintTo(const ctrl_z_case& c, std::ostream* os) { *os << c.name; }

class CtrlZ : public testing::TestWithParam<ctrl_z_case> {};

// At a Windows console a line that begins with Ctrl-Z ends the input; elsewhere in a line it
// is a reply that is not a number.
TEST_P(CtrlZ, EndsTheInputOnlyAtTheStartOfALine) {
  const ctrl_z_case& c = GetParam();
  for (const std::size_t chunk : {1, 3, 1 << 16}) {
    run("2", chunk, true);  // ends mid-line: the next run must still start at a line start
    const run_result r = run(c.input, chunk, true);
    EXPECT_EQ(r.output, c.output) << "in chunks of " << chunk;
    EXPECT_EQ(r.status, 0);
  }
  run("2", 1 << 16, true);
  EXPECT_EQ(run_dialogue(memory_io::console_over(c.input)), 0);
  EXPECT_EQ(memory_io::memory.output, c.output) << "a line a read";
}

INSTANTIATE_TEST_SUITE_P(
    Console, CtrlZ,
    testing::Values(ctrl_z_case{"at the first option", "\x1a\r\n1 7 8 9\r\n", banner + farewell},
                    ctrl_z_case{"in a pass", "1\r\n7\r\n\x1a\r\n8 9\r\n0\r\n",
                                banner + prompt + prompt + farewell},
                    ctrl_z_case{"after a number", "2\x1a\r\n0\r\n",
                                banner + error + error + farewell},
                    ctrl_z_case{"after blanks", " \x1a\r\n0\r\n", banner + error + farewell},
                    ctrl_z_case{"with more on its line",
                                "2\r\n\x1a"
                                "0\r\n0\r\n",
                                banner + error + farewell},
                    // In chunks of 3, the Ctrl-Z line comes within a read: the next read
                    // must not go on.
                    ctrl_z_case{"in the same read as the line before", "2\n\x1a\n2\n0\n",
                                banner + error + farewell},
                    // Other control bytes neither end the input nor start a line.
                    ctrl_z_case{"an empty line first", "\r\n2\r\n0\r\n", banner + error + farewell},
                    ctrl_z_case{"after a tab", "\t\x1a\r\n0\r\n", banner + error + farewell},
                    // A line a read: the bytes past a shorter line's end are a longer one's,
                    // here a Ctrl-Z after a line end, which is no line start.
                    ctrl_z_case{"past a shorter line's end", "123\x1a\r\n2\r\n1 7 8 9\r\n0\r\n",
                                banner + error + error + error + prompt + prompt + prompt +
                                    result("8.00") + farewell}));

TEST(CtrlZ, IsAnOrdinaryByteInAPipe) {
  EXPECT_EQ(run("\x1a\r\n0\r\n").output, banner + error + farewell);
}

// What was written before the failed read is delivered; nothing after it, not the farewell.
TEST(Failure, ToReadEndsTheRunWithStatusOne) {
  for (const std::size_t chunk : {1, 1 << 16}) {
    const run_result r = run("1 7 ", chunk, false, true);
    EXPECT_EQ(r.output, banner + prompt + prompt) << "in chunks of " << chunk;
    EXPECT_EQ(r.status, 1);
    EXPECT_STREQ(console_failure(), "media-testes: cannot read standard input: Input/output error");
  }
}

// At a terminal more may come after Ctrl-D: the run ends at the first end and reads nothing
// after it, not even to discard the rest of a refused reply's line.
TEST(EndOfInput, IsNotReadPast) {
  const console_io io = memory_io::over("2e\n2\n0\n");
  memory_io::memory.end_once_at = 2;
  EXPECT_EQ(run_dialogue(io), 0);
  EXPECT_EQ(memory_io::memory.output, banner + error + error + farewell);
  EXPECT_EQ(memory_io::memory.position, 2u);
}

// Text that fills the output buffer and goes past it by a few bytes: every byte is delivered,
// the last few after a full block, down to one alone.
TEST(Output, DeliversWhatIsLeftAfterAFullBlock) {
  for (const std::size_t past : {1, 2, 7, 23}) {
    start_console(memory_io::over(""));
    const std::string first(console_buffer_size - 10, 'a'), last(10 + past, 'b');
    write_text(first);
    write_text(last);
    EXPECT_EQ(finish_console(), 0);
    EXPECT_EQ(memory_io::memory.output, first + last) << past << " past the block";
  }
}

bool refuse_to_write(const char*, std::size_t) { return false; }
const char* disk_full() { return "No space left on device"; }

TEST(Failure, ToWriteStopsReading) {
  std::string endless;
  for (int i = 0; i < 200'000; ++i) endless += "1 7 8 9\n";
  console_io io = memory_io::over(endless);
  io.write = refuse_to_write;
  io.last_error = disk_full;
  EXPECT_EQ(run_dialogue(io), 1);
  EXPECT_STREQ(console_failure(),
               "media-testes: cannot write standard output: No space left on device");
  // The banner's write, before the first read, is the one that fails: nothing is read.
  EXPECT_EQ(memory_io::memory.position, 0u);
}

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
// The x87's precision control: 0 for 24 bits, 2 for 53, 3 for 64.
void set_x87_precision(unsigned field) {
  unsigned short word;
  asm volatile("fnstcw %0" : "=m"(word));
  word = static_cast<unsigned short>((word & ~0x300u) | (field << 8));
  asm volatile("fldcw %0" : : "m"(word));
}
constexpr bool can_set_x87_precision = true;
#else
void set_x87_precision(unsigned) {}
constexpr bool can_set_x87_precision = false;
#endif

// Means that change with the precision of the sum or the rounding of the quotient, replies
// that round differently toward zero, and both sides of the largest reply.
const std::string hard =
    "1 16777216 1 2\n1 25165830 1.5 0.000000000931322574615478515625\n"
    "1 25165832 -0.5 0.0000000000000284217094304040074348449707031250\n"
    "1 16777219 -1 0\n1 0.1 0.2 0.3\n"
    "1 340282356779733661637539395458142568447 0 0\n"
    "1 340282356779733661637539395458142568448\n3.4028236e38\n3.4028235e38 0 0\n0\n";

// Toward zero, the reader's float step would round wrongly: the run finds that out and reads
// in integers alone, to the same bits.
TEST(InheritedState, DoesNotChangeWhatIsRead) {
  const std::string normal = run(hard).output;
  EXPECT_EQ(float_step_allowed(), FLT_EVAL_METHOD == 0) << "rounding to nearest";
  for (const char* mean : {"5592406.50", "8388611.00", "8388610.00", "0.20",
                           "113427448879509619937234727828172308480.00"}) {
    EXPECT_NE(normal.find(mean), std::string::npos) << mean << " in " << normal;
  }
  EXPECT_NE(normal.find(error + prompt + error + prompt), std::string::npos);

  for (const int mode : {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    EXPECT_EQ(run(hard).output, normal) << "rounding mode " << mode;
    EXPECT_FALSE(float_step_allowed()) << "rounding mode " << mode;
    EXPECT_EQ(std::fegetround(), mode) << "the inherited mode is left as it was";
  }
  if (can_set_x87_precision) {
    for (const unsigned field : {0u, 2u}) {
      set_x87_precision(field);
      EXPECT_EQ(run(hard).output, normal) << "x87 precision control " << field;
    }
    set_x87_precision(3);
  }
  std::fesetround(FE_TONEAREST);
}

// Options that read as subnormals are not 0, and those that round to zero are: whatever the
// inherited state says of subnormals, no option changes what it selects.
const std::string tiny_options[] = {"1e-45", "-1e-45", "7.1e-46", "1.1754942e-38"};
const std::string zero_options[] = {"7e-46", "1e-46", "-0"};

// A floating-point state set before the dialogue, and how to leave it again; set returns
// false where this processor cannot be put in it.
struct inherited_state {
  const char* name;
  bool (*set)();
  void (*restore)();
};

#if defined(__SSE__) || defined(__x86_64__)
constexpr unsigned daz = 1u << 6, ftz = 1u << 15;
unsigned saved_mxcsr;
bool set_mxcsr(unsigned bits) {
  saved_mxcsr = __builtin_ia32_stmxcsr();
  __builtin_ia32_ldmxcsr(saved_mxcsr | bits);
  return true;
}
void restore_mxcsr() { __builtin_ia32_ldmxcsr(saved_mxcsr); }
const inherited_state subnormal_states[] = {
    {"denormals-are-zero", [] { return set_mxcsr(daz); }, restore_mxcsr},
    {"flush-to-zero", [] { return set_mxcsr(ftz); }, restore_mxcsr},
    {"denormals-are-zero and flush-to-zero", [] { return set_mxcsr(daz | ftz); }, restore_mxcsr}};
#elif defined(__aarch64__) && defined(__GNUC__) && !defined(__clang__)
unsigned saved_fpcr;
const inherited_state subnormal_states[] = {{"FPCR.FZ",
                                             [] {
                                               saved_fpcr = __builtin_aarch64_get_fpcr();
                                               __builtin_aarch64_set_fpcr(saved_fpcr | 1u << 24);
                                               return true;
                                             },
                                             [] { __builtin_aarch64_set_fpcr(saved_fpcr); }}};
#else
const inherited_state subnormal_states[] = {{"subnormals as they are", [] { return true; }, [] {}}};
#endif

TEST(InheritedState, LeavesTheOptionsAsTheyRead) {
  for (const inherited_state& state : subnormal_states) {
    if (!state.set()) continue;
    std::vector<std::pair<std::string, run_result>> runs;
    for (const std::string& option : tiny_options) runs.push_back({option, run(option + " 0")});
    for (const std::string& option : zero_options) runs.push_back({option, run(option + " 2")});
    state.restore();
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const bool tiny = i < std::size(tiny_options);
      EXPECT_EQ(runs[i].second.output, banner + (tiny ? error : "") + farewell)
          << runs[i].first << " under " << state.name;
    }
  }
}

// An exception unmasked: the dialogue's only float arithmetic is where the state is known to
// be the default, or where it cannot raise that exception.
#ifndef __GLIBC__
int feenableexcept(int) { return -1; }  // traps are not tried where the C library has no call
int fedisableexcept(int) { return -1; }
#endif

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
// The x87's denormal-operand exception, which feenableexcept does not reach: bit 1 of the
// control word. A float loaded onto the x87 stack raises it for a subnormal, and the trap is
// taken at the next x87 instruction that waits: at the latest the fwait of the restore.
unsigned short saved_x87_control;
bool unmask_x87_denormal_operand() {
  asm volatile("fnstcw %0" : "=m"(saved_x87_control));
  const unsigned short unmasked = saved_x87_control & ~0x2u;
  asm volatile("fnclex\n\tfldcw %0" : : "m"(unmasked));
  return true;
}
void restore_x87_control() {
  asm volatile("fwait\n\tfnclex\n\tfldcw %0" : : "m"(saved_x87_control));
}
#else
bool unmask_x87_denormal_operand() { return false; }
void restore_x87_control() {}
#endif
#if defined(__SSE__) || defined(__x86_64__)
// The same exception of SSE arithmetic, bit 8 of MXCSR (its flag, bit 1, cleared first).
bool unmask_sse_denormal_operand() {
  saved_mxcsr = __builtin_ia32_stmxcsr();
  __builtin_ia32_ldmxcsr(saved_mxcsr & ~(1u << 8 | 1u << 1));
  return true;
}
#else
bool unmask_sse_denormal_operand() { return false; }
void restore_mxcsr() {}
#endif

// Whether the reader's check of the rounding mode, inexact on purpose, runs in this build.
const bool rounding_check_is_inexact = !float_state_from_register && FLT_EVAL_METHOD == 0;

const inherited_state traps[] = {
    {"inexact unmasked",
     [] { return !rounding_check_is_inexact && feenableexcept(FE_INEXACT) != -1; },
     [] { fedisableexcept(FE_INEXACT); }},
    {"underflow unmasked", [] { return feenableexcept(FE_UNDERFLOW) != -1; },
     [] { fedisableexcept(FE_UNDERFLOW); }},
    {"x87 denormal operand unmasked", unmask_x87_denormal_operand, restore_x87_control},
    {"SSE denormal operand unmasked", unmask_sse_denormal_operand, restore_mxcsr}};

TEST(InheritedState, UnmaskedExceptionsDoNotStopIt) {
  // A short reply, an option that reads as a subnormal, subnormal marks, and replies whose
  // float step would be inexact.
  const std::string input = "1 7.5 8 9 1e-40 1 1e-40 -1e-45 0 1 0.1 0.2 0.3 0";
  const std::string normal = run(input).output;
  const std::string pass = prompt + prompt + prompt;
  EXPECT_EQ(normal, banner + pass + result("8.17") + error + pass + result("0.00") + pass +
                        result("0.20") + farewell);
  for (const inherited_state& trap : traps) {
    // Read by the careful path alone (in chunks of one byte), then by the batch layer with a
    // cold table, so that the replies are learned here, with the exception unmasked, and warm.
    forget_replies();
    if (!trap.set()) continue;  // the processor cannot trap it, or it is not tried here
    const run_result careful = run(input, 1), cold = run(input), warm = run(input);
    trap.restore();
    for (const run_result& r : {careful, cold, warm}) {
      EXPECT_EQ(r.output, normal) << trap.name;
      EXPECT_EQ(r.status, 0) << trap.name;
    }
  }
}

}  // namespace
