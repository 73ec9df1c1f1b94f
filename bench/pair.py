"""Compares builds of media-testes on one input by CPU time, in rounds: each round runs every
program once, in the same order, and each program's time is divided by the first's of that
round, so that a change in the machine's speed between rounds falls on all alike. Prints each
program's median time, its best, and the median of its ratios to the first. A benchmark, not a
test: it asserts nothing. A PROGRAM may be a command with arguments, such as a 32-bit build
through its loader, in one argument; --floor adds, in the same rounds, cat of the input and of
the first program's output.

usage: python3 bench/pair.py [--to-file] [--floor] INPUT ROUNDS PROGRAM...
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile


def cpu_seconds(program, path, out):
    """User and system time of one run; out is a file, emptied first, or DEVNULL."""
    if out != subprocess.DEVNULL:
        out.seek(0)
        out.truncate()
    with open(path, "rb") as stdin:
        child = subprocess.Popen(shlex.split(program), stdin=stdin, stdout=out)
        _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit(f"{program} failed on {path}")
    return usage.ru_utime + usage.ru_stime


def paired_rounds(path, rounds, programs, floor=False, to_file=False):
    """Each program's CPU seconds in each round on path, after a warm-up round:
    {program: [seconds, ...]}, in the order run; with floor, the floor's last."""
    with tempfile.TemporaryFile() as file, tempfile.NamedTemporaryFile() as output:
        out = file if to_file else subprocess.DEVNULL
        if floor:
            cpu_seconds(programs[0], path, output)
            output.flush()
            programs = programs + [f"cat - {shlex.quote(output.name)}"]
        for program in programs:
            cpu_seconds(program, path, out)  # warm-up
        times = {program: [] for program in programs}
        for _ in range(rounds):
            for program in programs:
                times[program].append(cpu_seconds(program, path, out))
    return times


def median_ratio(times, reference):
    """The median over the rounds of times divided by the reference's in the same round."""
    return statistics.median(t / r for t, r in zip(times, reference))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--to-file", action="store_true",
                        help="output to a file, emptied before each run, not /dev/null")
    parser.add_argument("--floor", action="store_true",
                        help="also cat of the input and of the first program's output")
    parser.add_argument("input")
    parser.add_argument("rounds", type=int)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    times = paired_rounds(args.input, args.rounds, args.programs, args.floor, args.to_file)
    first = times[args.programs[0]]
    for program, seconds in times.items():
        print(f"{statistics.median(seconds):.4f} s median, {min(seconds):.4f} best,"
              f" {median_ratio(seconds, first):.3f} of the first   {program}")


if __name__ == "__main__":
    main()
