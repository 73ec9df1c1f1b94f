// Arbitrary bytes as the whole program's standard input: the run must end and write only
// the dialogue's own texts, in an order the dialogue allows.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// The program itself, with its entry renamed so that each input gets a fresh run.
#define main media_testes_main
#include "main.cpp"
#undef main
#include "console.cpp"

namespace {

[[noreturn]] void fail(const char* what, std::size_t at) {
  std::fprintf(stderr, "%s at byte %zu of the output\n", what, at);
  std::abort();
}

// Above the standard descriptors, which a run closes: a new one must not take their place.
int file_holding(const std::uint8_t* data, std::size_t size) {
  const int created = memfd_create("media-testes", 0);
  const int fd = fcntl(created, F_DUPFD, 10);
  close(created);
  if (fd < 0 || (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    std::perror("memfd");
    std::abort();
  }
  return fd;
}

std::string contents(int fd) {
  std::string text;
  char chunk[1 << 16];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  return text;
}

constexpr std::string_view banner =
    "calcular media testes\n\n\n#######################\n\ninsira opcao\n\n";
constexpr std::string_view prompt = "\ninsira valor\n\n";
constexpr std::string_view heading = "\nresultado\n\n";
constexpr std::string_view error = "\n erro\n\n";
constexpr std::string_view farewell = "\nobrigado volte sempre\n";

// The mean's line: an optional minus, 1 to 39 digits, a point, two decimals, an empty line.
std::size_t mean_length(std::string_view rest) {
  std::size_t i = !rest.empty() && rest[0] == '-';
  const std::size_t first_digit = i;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
  const std::size_t whole = i - first_digit;
  if (whole == 0 || whole > 39 || rest.substr(i, 1) != ".") return 0;
  for (int d = 1; d <= 2; ++d) {
    if (i + d >= rest.size() || rest[i + d] < '0' || rest[i + d] > '9') return 0;
  }
  return rest.substr(i + 3, 2) == "\n\n" ? i + 5 : 0;
}

void check_transcript(std::string_view out) {
  std::size_t at = 0;
  auto take = [&](std::string_view text) {
    if (out.substr(at, text.size()) != text) return false;
    at += text.size();
    return true;
  };
  if (!take(banner)) fail("no banner", at);
  for (;;) {  // awaiting an option
    if (take(farewell)) break;
    if (take(error)) continue;
    if (!take(prompt)) fail("unexpected text after an option", at);
    int answered = 0;  // values read in this pass
    for (;;) {         // a prompt has just been written
      if (take(farewell)) {
        if (at != out.size()) fail("text after the farewell", at);
        return;
      }
      if (take(error)) {
        if (!take(prompt)) fail("no prompt again after a refused value", at);
        continue;
      }
      if (take(prompt)) {
        if (++answered >= 3) fail("a fourth prompt in one pass", at);
        continue;
      }
      if (!take(heading)) fail("unexpected text after a prompt", at);
      if (answered != 2) fail("a mean before three values were read", at);
      const std::size_t length = mean_length(out.substr(at));
      if (length == 0) fail("a malformed mean", at);
      at += length;
      break;
    }
  }
  if (at != out.size()) fail("text after the farewell", at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int in = file_holding(data, size);
  dup2(in, STDIN_FILENO);
  close(in);
  const int out = file_holding(nullptr, 0);
  dup2(out, STDOUT_FILENO);

  input_start = input_length = output_buffer::length = 0;
  input_ended = false;
  media_testes_main();  // closes standard output; out still holds what was written

  check_transcript(contents(out));
  close(out);
  return 0;
}
