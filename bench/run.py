"""Measures media-testes as a whole process against its baselines, on inputs generated with a
fixed seed, and prints a table. A benchmark, not a test: it asserts nothing.

usage: python3 bench/run.py [BUILD_DIR] [--runs N] [--quick] [--to-file] [--against PROGRAM]
                            [--never-repeating]
       python3 bench/run.py --write-inputs DIR [--quick]

The floor is cat of the input and of the program's output, the cost of just moving those
bytes; every program's time is also given as a ratio to it. --against adds another build of
media-testes (an earlier commit, say) to the same turns. --never-repeating measures, in place
of the main inputs, the group of replies that never repeat, of every shape, with
media-testes, the --against build and the floor only. --write-inputs writes both groups.
"""
import argparse
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

AWK_MEANS = '{ if ($1 == 1) printf "%.2f\\n", ($2 + $3 + $4) / 3; ' \
            'else if ($1 == 0) exit; else print " erro" }'
args = None  # the command line, read by main


def value(rng):
    shape = rng.randrange(5)
    if shape == 0:
        return str(rng.randint(0, 20))
    if shape == 1:
        return f"{rng.uniform(0, 20):.{rng.randint(1, 2)}f}"
    if shape == 2:
        return f"{rng.randint(0, 200)}e-{rng.randint(1, 2)}"
    if shape == 3:
        return f"-{rng.randint(0, 20)}.{rng.randint(0, 9)}"
    return f"{rng.randint(0, 20)}.{rng.randint(0, 99):02d}"


def write_inputs(folder, scale=1):
    """Every input, written into folder at a share 1/scale of its size: {name: (path, units)},
    the main ones first, then those of never_repeating_inputs. units: the passes, options or
    replies that the input holds."""
    inputs = {}

    def make(name, units, write):
        path = os.path.join(folder, name + ".txt")
        with open(path, "w") as out:
            write(out)
        inputs[name] = (path, units)

    main_inputs(make, scale)
    never_repeating_inputs(make, scale)
    return inputs


def main_inputs(make, scale):
    rng = random.Random(20261221)
    passes = 1_000_000 // scale
    make("1M passes", passes, lambda out: out.write(
        "".join(f"1 {value(rng)} {value(rng)} {value(rng)}\n" for _ in range(passes)) + "0\n"))
    options = 10_000_000 // scale
    choices = ["2", "-1", "1.5", "abc"]
    make("10M options", options, lambda out: out.write(
        "\n".join(rng.choice(choices) for _ in range(options)) + "\n0\n"))
    make("100 MB line", 1, lambda out: out.write("x" * (100_000_000 // scale) + "\n0\n"))
    make("10M digits", 1, lambda out: out.write(
        "1 0." + "7" * (10_000_000 // scale) + " 8 9\n0\n"))
    # The same passes with every value of one shape, DD.DD: beside the above, what the
    # varying shapes of the replies cost.
    same = random.Random(20261222)  # its own, so that the other inputs stay as they were
    make("1M same shape", passes, lambda out: out.write("".join(
        "1 " + " ".join(f"{same.randint(10, 19)}.{same.randint(0, 99):02d}" for _ in range(3))
        + "\n" for _ in range(passes)) + "0\n"))
    # Marks as a class gives them, each input with a seed of its own: in steps of a quarter,
    # and with two decimals, from 0 to 10.
    quarters = random.Random(20261223)
    make("1M marks in quarters", passes, lambda out: out.write("".join(
        "1 " + " ".join(f"{quarters.randint(0, 40) / 4:g}" for _ in range(3)) + "\n"
        for _ in range(passes)) + "0\n"))
    hundredths = random.Random(20261224)
    make("1M marks, 2 decimals", passes, lambda out: out.write("".join(
        "1 " + " ".join(f"{hundredths.randint(0, 1000) / 100:.2f}" for _ in range(3)) + "\n"
        for _ in range(passes)) + "0\n"))
    # Values of up to three decimals below 30: some 30,000 distinct texts, more than a small
    # cache of replies holds.
    thousandths = random.Random(20261225)
    make("1M varied, 3 decimals", passes, lambda out: out.write("".join(
        "1 " + " ".join(f"{thousandths.randint(0, 29999) / 1000:.3f}".rstrip("0").rstrip(".")
                        for _ in range(3)) + "\n" for _ in range(passes)) + "0\n"))
    # Values that never repeat: 3 million distinct ones of four decimals below 1000, a fixed
    # permutation of them (an odd multiplier modulo a power of ten, from a random start).
    unique = random.Random(20261226)
    start, step = unique.randrange(10**7), 2 * unique.randrange(10**6) + 1

    def never_repeating(i):
        v = (start + step * i) % 10**7
        return f"{v // 10**4}.{v % 10**4:04d}"
    make("1M never repeating", passes, lambda out: out.write("".join(
        f"1 {never_repeating(3 * i)} {never_repeating(3 * i + 1)} {never_repeating(3 * i + 2)}\n"
        for i in range(passes)) + "0\n"))


def distinct(rng, low, high):
    """The integers from low to high - 1, each once before any comes again: a fixed
    permutation of them (a multiplier prime to their count, from a random start)."""
    size = high - low
    start, step = rng.randrange(size), rng.randrange(1, size) if size > 1 else 1
    while math.gcd(step, size) != 1:
        step += 1
    i = 0
    while True:
        yield low + (start + step * i) % size
        i += 1


def plain_replies(rng, length):
    """Replies of length bytes, digits with at most one point among them and between two of
    them, the first digit not 0 (but in a reply of 1 byte), each with a point or not as rng
    decides: no text comes again before every other of its kind has come (below 6 bytes there
    are fewer than a million; 2 million of 6)."""
    whole = distinct(rng, 10 ** (length - 1) if length > 1 else 0, 10 ** length)
    places = length - 2  # where a point may be in digits of length - 1
    pointed = distinct(rng, 0, 9 * 10 ** places * places) if places > 0 else None
    while True:
        if pointed is None or rng.random() < 0.5:
            yield str(next(whole))
        else:
            digits, point = divmod(next(pointed), places)
            digits = str(10 ** places + digits)
            yield digits[:point + 1] + "." + digits[point + 1:]


def mixed(rng, sources, weights=None):
    """A reply from a source rng picks each time, at the weights given or else alike."""
    while True:
        yield next(rng.choices(sources, weights)[0])


def signed_replies(rng):
    """Plain replies of 6 to 8 bytes behind a sign, mostly -: 7 to 9 bytes."""
    plain = mixed(rng, [plain_replies(rng, n) for n in range(6, 9)])
    while True:
        yield rng.choice("--+") + next(plain)


def exponent_replies(rng):
    """Plain replies of 6 to 8 bytes with an exponent of -9 to 9, its sign written or not and
    its e in either case: 8 to 11 bytes."""
    plain = mixed(rng, [plain_replies(rng, n) for n in range(6, 9)])
    while True:
        exponent = rng.randint(-9, 9)
        sign = "-" if exponent < 0 else rng.choice(["", "+"])
        yield f"{next(plain)}{rng.choice('eE')}{sign}{abs(exponent)}"


def long_replies(rng):
    """Replies of 20 to 30 digits, some with a point, the first digits never repeating."""
    first = distinct(rng, 10 ** 11, 10 ** 12)
    while True:
        digits = str(next(first)) + "".join(rng.choice("0123456789")
                                            for _ in range(rng.randint(9, 19)))
        if rng.random() < 0.5:
            point = rng.randrange(1, len(digits))
            digits = digits[:point] + "." + digits[point:]
        yield digits


def with_repeated(rng, new, share):
    """Replies from new, or else, at the given share, one of the 1,001 marks of two decimals
    from 0 to 10: texts that a batch repeats."""
    marks = [f"{units / 100:.2f}" for units in range(1001)]
    while True:
        yield rng.choice(marks) if rng.random() < share else next(new)


def never_repeating_inputs(make, scale):
    """A million passes each, of replies that never repeat, of every shape the program reads,
    and some mixed with repeated ones; each input with a seed of its own."""
    passes = 1_000_000 // scale

    def passes_of(name, replies):
        make(name, passes, lambda out: out.write("".join(
            f"1 {next(replies)} {next(replies)} {next(replies)}\n" for _ in range(passes))
            + "0\n"))

    for length in range(1, 16):
        passes_of(f"plain, {length} byte{'s' if length > 1 else ''}",
                  plain_replies(random.Random(20270100 + length), length))

    def seven_and_eight(share):
        return lambda rng: mixed(rng, [plain_replies(rng, 7), plain_replies(rng, 8)],
                                 [1 - share, share])

    # Replies of 7 and 8 bytes at several shares of 8: those of 8 are the most a table key
    # does not hold, and a few among many of 7 are the hardest to stand aside for.
    shapes = {f"7 and 8 bytes, {percent}% of 8": seven_and_eight(percent / 100)
              for percent in (10, 20, 30, 50, 70, 90)}
    shapes |= {
        "1 to 15 bytes": lambda rng: mixed(rng, [plain_replies(rng, n) for n in range(1, 16)]),
        "6 to 15 bytes": lambda rng: mixed(rng, [plain_replies(rng, n) for n in range(6, 16)]),
        "signed": signed_replies,
        "exponent": exponent_replies,
        "20 to 30 digits": long_replies,
    }
    shares = {"7 and 8 bytes, 20% of 8": [50], "7 and 8 bytes, 50% of 8": [10, 25, 50, 75, 90],
              "6 to 15 bytes": [10, 50, 90], "signed": [50], "exponent": [50],
              "20 to 30 digits": [50]}
    for seed, (name, replies) in enumerate(shapes.items(), 20270121):
        passes_of(name, replies(random.Random(seed)))
    for seed, (name, percents) in enumerate(shares.items(), 20270141):
        rng = random.Random(seed)
        for percent in percents:
            passes_of(f"{name}, {percent}% repeated",
                      with_repeated(rng, shapes[name](rng), percent / 100))


def names_of(inputs):
    """The names of a group of inputs (main_inputs, never_repeating_inputs), none written."""
    names = []
    inputs(lambda name, units, write: names.append(name), 1)
    return names


def run_once(command, path):
    """Wall seconds and peak resident KiB of one run, output discarded. GNU time reports the
    peak, since a child forked from Python would count Python's own pages."""
    with open(path, "rb") as stdin, tempfile.NamedTemporaryFile("r") as report, \
            (tempfile.TemporaryFile() if args.to_file else open(os.devnull, "wb")) as out:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *command],
                              stdin=stdin, stdout=out)
        elapsed = time.perf_counter() - start
        peak = int(report.read().split()[-1])
    if done.returncode != 0:
        sys.exit(f"{command[0]} failed on {path}")
    return elapsed, peak


def write_calls(command, path):
    """How many write(2) calls one run makes, counted by perf or else by strace."""
    with open(path, "rb") as stdin, tempfile.NamedTemporaryFile("r") as report:
        if shutil.which("perf"):
            tool = ["perf", "stat", "-x,", "-e", "syscalls:sys_enter_write", "-o", report.name]
        else:
            tool = ["strace", "-f", "-c", "-e", "trace=write", "-o", report.name]
        done = subprocess.run(tool + command, stdin=stdin, stdout=subprocess.DEVNULL)
        text = report.read()
    if done.returncode != 0:
        return None
    for line in text.splitlines():
        fields = line.replace(",", " ").split()
        if "syscalls:sys_enter_write" in line:
            return int(fields[0])
        if fields and fields[-1] == "write":
            return int(fields[3])
    return None


def measure(commands, path):
    """Each program's median time and peak memory over the runs, which take turns so that a
    change in the machine's speed falls on all alike; then its write calls."""
    for command in commands.values():
        run_once(command, path)  # warm-up
    runs = {name: [] for name in commands}
    for _ in range(args.runs):
        for name, command in commands.items():
            runs[name].append(run_once(command, path))
    return {name: {"seconds": statistics.median(t for t, _ in runs[name]),
                   "peak KiB": max(m for _, m in runs[name]),
                   "writes": write_calls(command, path)}
            for name, command in commands.items()}


def compiler_of(build):
    """The first line of --version of the compiler a build folder was configured with."""
    cache = os.path.join(build, "CMakeCache.txt")
    if os.path.exists(cache):
        path = next((line.split("=", 1)[1].strip() for line in open(cache)
                     if line.startswith("CMAKE_CXX_COMPILER:")), None)
        if path:
            return subprocess.run([path, "--version"], capture_output=True,
                                  text=True).stdout.splitlines()[0]
    return "unknown compiler"


def describe():
    """The processor, the compiler and the commit the figures belong to."""
    processor = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                      if line.startswith("model name")), "unknown processor")
    commit = subprocess.run(["git", "describe", "--always", "--dirty"], capture_output=True,
                            text=True).stdout.strip() or "unknown commit"
    return (f"{processor}, {os.cpu_count()} cores (the program uses one); "
            f"{compiler_of(args.build)}; commit {commit}")


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--runs", type=int, default=5, help="timed runs after one warm-up")
    parser.add_argument("--quick", action="store_true", help="inputs a tenth the size")
    parser.add_argument("--to-file", action="store_true", help="output to a file, not /dev/null")
    parser.add_argument("--against", help="another media-testes binary to measure alongside")
    parser.add_argument("--never-repeating", action="store_true",
                        help="the inputs of replies that never repeat, media-testes builds only")
    parser.add_argument("--write-inputs", metavar="DIR",
                        help="only write the inputs into DIR and keep them, for bench/pair.py")
    return parser.parse_args()


def print_figures(name, path, units, programs, folder, width):
    """The figures of every program on one input, a line each."""
    megabytes = os.path.getsize(path) / 1e6
    output = os.path.join(folder, "output.txt")
    with open(path, "rb") as stdin, open(output, "wb") as out:
        subprocess.run(programs["media-testes"], stdin=stdin, stdout=out, check=True)
    # awk only computes means; one huge line takes it minutes.
    commands = {p: c for p, c in programs.items() if p != "awk" or units > 1}
    commands["floor"] = ["cat", "-", output]
    figures = measure(commands, path)
    ours, floor = figures["media-testes"], figures["floor"]["seconds"]
    for program, m in figures.items():
        writes = "-" if m["writes"] is None else str(m["writes"])
        ratio = "" if m is ours or program == "floor" else (
            f"   {m['seconds'] / ours['seconds']:.2f}x, "
            f"{m['peak KiB'] / ours['peak KiB']:.1f}x, "
            + ("-" if m["writes"] is None or not ours["writes"]
               else f"{m['writes'] / ours['writes']:.1f}x"))
        print(f"{name:{width}} {program:13} {m['seconds']:8.3f} "
              f"{units / m['seconds']:12.0f} {megabytes / m['seconds']:8.1f} "
              f"{m['peak KiB'] / 1024:9.1f} {writes:>10} "
              f"{m['seconds'] / floor:7.1f}x{ratio}", flush=True)


def main():
    global args
    args = parse_arguments()
    scale = 10 if args.quick else 1
    if args.write_inputs:
        os.makedirs(args.write_inputs, exist_ok=True)
        for path, _ in write_inputs(args.write_inputs, scale).values():
            print(path)
        return
    programs = {"media-testes": [os.path.join(args.build, "media-testes")]}
    if args.against:
        programs["against"] = [args.against]
    if not args.never_repeating:
        programs |= {
            "scanf/printf": [os.path.join(args.build, "bench", "stdio_baseline")],
            "iostream": [os.path.join(args.build, "bench", "iostream_baseline")],
            "awk": ["awk", AWK_MEANS],
        }
    inputs = never_repeating_inputs if args.never_repeating else main_inputs
    width = max(map(len, names_of(inputs)))
    print(describe())
    print(f"median of {args.runs} runs after a warm-up; input from a file, output to "
          f"{'a file' if args.to_file else '/dev/null'}; floor: cat of the input and the output")
    print(f"{'input':{width}} {'program':13} {'seconds':>8} {'units/s':>12} {'MB/s':>8} "
          f"{'peak MiB':>9} {'writes':>10} {'x floor':>8}   "
          f"ratio to media-testes (time, memory, writes)")
    with tempfile.TemporaryDirectory() as folder:
        def measure_input(name, units, write):  # each measured as it is written, over the last
            path = os.path.join(folder, "input.txt")
            with open(path, "w") as out:
                write(out)
            print_figures(name, path, units, programs, folder, width)
        inputs(measure_input, scale)


if __name__ == "__main__":
    main()
