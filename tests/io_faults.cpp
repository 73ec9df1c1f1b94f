// Faults for the program's own reads and writes, preloaded into it: read on standard input,
// write and close on standard output and poll each follow a schedule, one entry a call, from
// the environment, then pass through to the C library. Other descriptors pass untouched.
//
//   IO_FAULTS="read=EINTR,short*3;write=pass*2,ENOSPC;poll=EINTR;close=EIO"
//
// An entry is pass (the real call), short (the real call for one byte), zero (0 bytes
// moved, without the call) or an errno name (fails with it, without the call, but a close
// is made all the same); *N repeats it N times, * for ever. IO_FAULTS_REPORT names a file that
// gets, at exit, what happened: per call, how many, the sizes written, the EAGAINs that the
// descriptors themselves gave, and the retries made after an EAGAIN without a poll in between (a
// busy loop).
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class action { pass, shorten, zero, fail };

struct entry {
  action what;
  int error;
  long times;  // -1: for ever
};

struct schedule {
  std::vector<entry> entries;
  std::size_t next = 0;

  entry take() {
    while (next < entries.size() && entries[next].times == 0) ++next;
    if (next == entries.size()) return {action::pass, 0, -1};
    entry& e = entries[next];
    if (e.times > 0) --e.times;
    return e;
  }
};

struct call_record {
  long calls = 0;
  long own_eagains = 0;   // returned by the real call
  long busy_retries = 0;  // a call after an EAGAIN with no poll since
  bool awaiting_poll = false;
};

int error_named(std::string_view name) {
  static constexpr struct {
    const char* name;
    int value;
  } errors[] = {{"EINTR", EINTR},   {"EAGAIN", EAGAIN}, {"EIO", EIO},
                {"ENOSPC", ENOSPC}, {"EPIPE", EPIPE},   {"EBADF", EBADF}};
  for (const auto& e : errors) {
    if (name == e.name) return e.value;
  }
  std::fprintf(stderr, "io_faults: unknown entry %.*s\n", static_cast<int>(name.size()),
               name.data());
  std::abort();
}

entry parse_entry(std::string_view text) {
  long times = 1;
  if (const std::size_t star = text.find('*'); star != std::string_view::npos) {
    times = star + 1 == text.size() ? -1 : std::atol(std::string(text.substr(star + 1)).c_str());
    text = text.substr(0, star);
  }
  if (text == "pass") return {action::pass, 0, times};
  if (text == "short") return {action::shorten, 0, times};
  if (text == "zero") return {action::zero, 0, times};
  return {action::fail, error_named(text), times};
}

struct faults {
  schedule reads, writes, polls, closes;
  call_record read_record, write_record;
  long poll_calls = 0;
  std::vector<std::size_t> write_sizes;  // of the calls that moved bytes

  faults() {
    const char* text = std::getenv("IO_FAULTS");
    schedule* s = &polls;
    std::string word;
    // Entries end at a comma, a call's list at a semicolon; "call=" starts a list.
    for (const char* c = text ? text : "";; ++c) {
      if (*c == '=') {
        s = word == "read"    ? &reads
            : word == "write" ? &writes
            : word == "close" ? &closes
                              : &polls;
        word.clear();
      } else if (*c == ',' || *c == ';' || *c == '\0') {
        if (!word.empty()) s->entries.push_back(parse_entry(word));
        word.clear();
        if (*c == '\0') break;
      } else {
        word += *c;
      }
    }
  }
};

faults& state() {
  static faults f;
  return f;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// One call on the descriptor under test, as the schedule has it.
template <class Call>
ssize_t scheduled(schedule& s, call_record& record, std::size_t size, Call call) {
  ++record.calls;
  if (record.awaiting_poll) ++record.busy_retries;
  const entry e = s.take();
  ssize_t n;
  switch (e.what) {
    case action::zero:
      return 0;
    case action::fail:
      errno = e.error;
      n = -1;
      break;
    case action::shorten:
      n = call(size < 1 ? size : 1);
      if (n < 0 && errno == EAGAIN) ++record.own_eagains;
      break;
    default:
      n = call(size);
      if (n < 0 && errno == EAGAIN) ++record.own_eagains;
      break;
  }
  record.awaiting_poll = n < 0 && errno == EAGAIN;
  return n;
}

void write_report() {
  const char* path = std::getenv("IO_FAULTS_REPORT");
  if (!path) return;
  std::FILE* out = std::fopen(path, "w");
  if (!out) return;
  const faults& f = state();
  auto print = [&](const char* name, const call_record& r) {
    std::fprintf(out, "%s calls %ld own_eagains %ld busy_retries %ld\n", name, r.calls,
                 r.own_eagains, r.busy_retries);
  };
  print("read", f.read_record);
  print("write", f.write_record);
  std::fprintf(out, "poll calls %ld\nwritten", f.poll_calls);
  for (const std::size_t size : f.write_sizes) std::fprintf(out, " %zu", size);
  std::fprintf(out, "\n");
  std::fclose(out);
}

[[gnu::constructor]] void start() {
  state();
  std::atexit(write_report);
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, std::size_t size) {
  static const auto next = real<ssize_t (*)(int, void*, std::size_t)>("read");
  if (fd != STDIN_FILENO) return next(fd, buffer, size);
  faults& f = state();
  return scheduled(f.reads, f.read_record, size,
                   [&](std::size_t n) { return next(fd, buffer, n); });
}

ssize_t write(int fd, const void* bytes, std::size_t size) {
  static const auto next = real<ssize_t (*)(int, const void*, std::size_t)>("write");
  if (fd != STDOUT_FILENO) return next(fd, bytes, size);
  faults& f = state();
  const ssize_t n =
      scheduled(f.writes, f.write_record, size, [&](std::size_t m) { return next(fd, bytes, m); });
  if (n > 0) f.write_sizes.push_back(static_cast<std::size_t>(n));
  return n;
}

// A failed close, as when the kernel reports a write error late: the descriptor is gone all
// the same, as on Linux.
int close(int fd) {
  static const auto next = real<int (*)(int)>("close");
  if (fd != STDOUT_FILENO) return next(fd);
  const entry e = state().closes.take();
  const int result = next(fd);
  if (e.what != action::fail) return result;
  errno = e.error;
  return -1;
}

int poll(pollfd* fds, nfds_t count, int timeout) {
  static const auto next = real<int (*)(pollfd*, nfds_t, int)>("poll");
  faults& f = state();
  ++f.poll_calls;
  const entry e = f.polls.take();
  if (e.what == action::fail) {
    errno = e.error;
    return -1;
  }
  const int n = next(fds, count, timeout);
  for (nfds_t i = 0; n > 0 && i < count; ++i) {
    if (fds[i].fd == STDIN_FILENO) f.read_record.awaiting_poll = false;
    if (fds[i].fd == STDOUT_FILENO) f.write_record.awaiting_poll = false;
  }
  return n;
}

}  // extern "C"
