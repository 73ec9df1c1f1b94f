"""Runs the program on each input of a table and compares every byte it writes.

usage: transcript_test.py PROGRAM [--crlf]   (--crlf: the platform's line end is CR LF)
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile

import launch
import model

parser = argparse.ArgumentParser()
parser.add_argument("program")
parser.add_argument("--crlf", action="store_true")
args = parser.parse_args()
PROGRAM = args.program

# The dialogue's pieces, from the model; the README's session, run by readme_test.py, spells
# them out in full.
BANNER, FAREWELL, ERROR, PROMPT, HEADING = (
    t.decode() for t in (model.BANNER, model.FAREWELL, model.ERROR, model.PROMPT, model.HEADING))


def result(mean):
    return HEADING + mean + "\n\n"


def average(mean):
    return PROMPT * 3 + result(mean)


# Where input crosses from one 64 KiB read to the next, inside "1e+1".
SPLIT = " " * (65536 - 2) + "1e+1\n0\n"

# (name, input, expected output); every run exits with status 0.
CASES = [
    ("typical run", "1\n7\n8\n9\n0\n", BANNER + average("8.00") + FAREWELL),
    ("leave at once", "0\n", BANNER + FAREWELL),
    ("other option", "2\n0\n", BANNER + ERROR + FAREWELL),
    ("options on one line", "2 2 0\n", BANNER + ERROR * 2 + FAREWELL),
    ("a line answers every read", "1 7 8 9 0", BANNER + average("8.00") + FAREWELL),
    ("CRLF line ends", "1\r\n7\r\n8\r\n9\r\n0\r\n", BANNER + average("8.00") + FAREWELL),
    ("two passes", "1 7 8 9\n1 10 15 20\n0\n",
     BANNER + average("8.00") + average("15.00") + FAREWELL),
    *[(f"option {o} is 1", f"{o} 7 8 9 0\n", BANNER + average("8.00") + FAREWELL)
      for o in ["1.0", "1e0", "+1", "1.00000001", "0.99999999", "0.1e1", "1."]],
    *[(f"option {o} is an error", f"{o}\n0\n", BANNER + ERROR + FAREWELL)
      for o in ["1.5", "2", "-1", "0.5", "1e39", "1.0000001", "16777217"]],
    *[(f"option {o} is 0", f"{o}\n1\n", BANNER + FAREWELL) for o in ["-0", "0.0", "0e5", ".0", "1e-50"]],
    *[(f"values {v}", f"1 {v} 0\n", BANNER + average(m) + FAREWELL) for v, m in [
        *((" ".join(t.decode() for t in marks), mean.decode())
          for marks, mean in model.example_means()),
        ("1e30 1e30 1e30", "1000000015047466219876688855040.00"), ("1e-50 -1e-50 0", "0.00")]],
    # A reply that is not a number, or too large: its line goes, the error line is written.
    ("letters as option", "abc\n0\n", BANNER + ERROR + FAREWELL),
    ("comma as option", "7,5\n0\n", BANNER + ERROR * 2 + FAREWELL),
    ("Ctrl-Z in a file is a reply", "\x1a\n1 7 8 9\x1a\n0\n",
     BANNER + ERROR + average("8.00") + ERROR + FAREWELL),
    ("bad reply discards its line", "x 1 7 8 9\n0\n", BANNER + ERROR + FAREWELL),
    ("too large discards its line", "1e39 1 7 8 9\n0\n", BANNER + ERROR + FAREWELL),
    ("bad value asks again", "1\n7\nx\n8\n9\n0\n",
     BANNER + PROMPT * 2 + ERROR + PROMPT * 2 + result("8.00") + FAREWELL),
    ("comma in a value", "1\n7,5\n8\n9\n0\n",
     BANNER + PROMPT * 2 + ERROR + PROMPT * 2 + result("8.00") + FAREWELL),
    ("too large value asks again", "1 7 3.5e38\n9 8\n0\n",
     BANNER + PROMPT * 2 + ERROR + PROMPT * 2 + result("8.00") + FAREWELL),
    ("bad last value", "1 7 8\n--9\n9\n0\n",
     BANNER + PROMPT * 3 + ERROR + PROMPT + result("8.00") + FAREWELL),
    # The end of input leaves as 0 does; a pass cut short writes no result.
    ("no input", "", BANNER + FAREWELL),
    ("only white space", " \n\t\r\n", BANNER + FAREWELL),
    ("end after an error", "2", BANNER + ERROR + FAREWELL),
    ("end after bad option", "abc", BANNER + ERROR + FAREWELL),
    ("end after a pass", "1 7 8 9\n", BANNER + average("8.00") + FAREWELL),
    ("end at the first value", "1\n", BANNER + PROMPT + FAREWELL),
    ("end at the third value", "1 7 8", BANNER + PROMPT * 3 + FAREWELL),
    ("end after a bad value", "1 7 x", BANNER + PROMPT * 2 + ERROR + PROMPT + FAREWELL),
    # Looking past a number's e for its exponent meets the end: the e is still a reply.
    ("end after an option's e", "2e", BANNER + ERROR * 2 + FAREWELL),
    ("end after a value's e-", "5 1e-", BANNER + ERROR + PROMPT + ERROR + PROMPT + FAREWELL),
    ("end after the last value's e", "1 7 8 9e", BANNER + average("8.00") + ERROR + FAREWELL),
    # Longer than one 64 KiB read or write.
    ("number across two reads", SPLIT, BANNER + ERROR + FAREWELL),
    ("long bad line", "y" * 200_000 + " 1 7 8 9\n0\n", BANNER + ERROR + FAREWELL),
    ("NUL first in the next read of a bad line", "2 " + "y" * (65536 - 2) + "\0 5\n0\n",
     BANNER + ERROR * 2 + FAREWELL),
    ("long number", "1" + "0" * 100_000 + "e-100000 7 9 8 0\n", BANNER + average("8.00") + FAREWELL),
    ("thousand passes", "1 7 8 9\n" * 1000 + "0\n", BANNER + average("8.00") * 1000 + FAREWELL),
    # Means of 4 to 42 characters, powers of two, so that the output's 64 KiB end falls
    # inside means of every length.
    ("means across the output buffer's end",
     "".join(f"1 {2 ** (k % 128)} {2 ** (k % 128)} {2 ** (k % 128)}\n" for k in range(3000)) + "0\n",
     BANNER + "".join(average(f"{2 ** (k % 128)}.00") for k in range(3000)) + FAREWELL),
    # After the banner, delivered before the first read, 65,537 bytes: by the careful path alone
    # the farewell's last byte would be all that is left after a 64 KiB block; the batch layer
    # delivers its blocks earlier (tests/dialogue_test.cpp holds the console to that byte).
    ("one byte after the output's last block", "1 1234 1234 1234\n" + "2\n" * 8181 + "0\n",
     BANNER + average("1234.00") + ERROR * 8181 + FAREWELL),
]


def run(stdin_bytes, args=(), **kwargs):
    with tempfile.TemporaryFile() as stdin:
        stdin.write(stdin_bytes)
        stdin.seek(0)
        return launch.run([PROGRAM, *args], stdin=stdin, timeout=60, **kwargs)


def first_difference(got, want):
    got_lines, want_lines = got.split("\n"), want.split("\n")
    for number, (g, w) in enumerate(zip(got_lines, want_lines), 1):
        if g != w:
            return f"line {number}: got {g[:80]!r}, want {w[:80]!r}"
    return f"got {len(got_lines)} lines, want {len(want_lines)}"


def check(stdin_text, want, arguments=()):
    done = run(stdin_text.encode(), arguments)
    got = done.stdout.decode("ascii", "replace")
    if args.crlf:
        want = want.replace("\n", "\r\n")
    problems = []
    if got != want:
        problems.append(first_difference(got, want))
    if done.returncode != 0:
        problems.append(f"exit status {done.returncode}")
    if done.stderr:
        problems.append(f"standard error {done.stderr[:200]!r}")
    return problems


def failure(name, done, reason, want_stdout=None):
    """Problems with a run that should fail with status 1 and one line on standard error."""
    problems = []
    lines = done.stderr.decode("ascii", "replace").splitlines()
    if done.returncode != 1:
        problems.append(f"exit status {done.returncode}")
    if len(lines) != 1 or not lines[0].startswith(f"media-testes: {reason}: "):
        problems.append(f"standard error {done.stderr[:200]!r}")
    if want_stdout is not None and done.stdout != want_stdout:
        problems.append(f"standard output {done.stdout[-60:]!r}")
    return name, problems


def check_failures():
    """A failed write or read is reported, never taken for success: (name, problems) each."""
    results = []
    with open(os.devnull, "rb") as empty, open("/dev/full", "wb") as full:
        done = launch.run([PROGRAM], stdin=empty, stdout=full, timeout=60)
    results.append(failure("/dev/full", done, "cannot write standard output"))
    done = launch.run([PROGRAM], stdin=subprocess.DEVNULL, timeout=60,
                      preexec_fn=lambda: os.close(1))
    results.append(failure("closed stdout", done, "cannot write standard output"))
    # A reader that went away: SIGPIPE on POSIX, as usual; Windows has none, and says why.
    read_end, write_end = os.pipe()
    os.close(read_end)
    with tempfile.TemporaryFile() as stdin:
        stdin.write(b"1 7 8 9\n" * 100_000)
        stdin.seek(0)
        done = launch.run([PROGRAM], stdin=stdin, stdout=write_end, timeout=60)
    os.close(write_end)
    if args.crlf:
        results.append(failure("reader gone", done, "cannot write standard output"))
    else:
        results.append(("reader gone", [] if done.returncode == -signal.SIGPIPE
                        else [f"exit status {done.returncode}, not SIGPIPE"]))
    # A directory as standard input cannot be read: what was written before is delivered,
    # and no farewell.
    with tempfile.TemporaryDirectory() as folder:
        fd = os.open(folder, os.O_RDONLY)
        try:
            done = launch.run([PROGRAM], stdin=fd, timeout=60)
        finally:
            os.close(fd)
    results.append(failure("directory as stdin", done, "cannot read standard input",
                        model.with_line_ends(model.BANNER, args.crlf)))
    return results


def main():
    assert (BANNER + FAREWELL).count("\n") == 9
    assert (BANNER + ERROR + FAREWELL).count("\n") == 12
    results = [(name, check(stdin, want)) for name, stdin, want in CASES]
    results.append(("arguments are ignored", check("0\n", BANNER + FAREWELL, ["--help", "x"])))
    results += check_failures()
    failures = [(name, problems) for name, problems in results if problems]
    for name, problems in failures:
        print(f"FAIL {name}: {'; '.join(problems)}")
    total = len(results)
    print(f"{total - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
