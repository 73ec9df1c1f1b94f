"""Prints the README's speed table for one build of media-testes: on every bench input, its
CPU time as a share of each earlier build's, the median of the rounds' ratios (bench/pair.py:
each round runs every program once, the earlier builds first), and the floor (cat of the input
and of the output) in the same rounds as a share of the first earlier build's; as markdown,
headed by the commit the build was made from. A benchmark, not a test: it asserts nothing.

usage: python3 bench/table.py PROGRAM --against COMMIT=PROGRAM [--against ...] [--rounds N]
                              [--inputs DIR] [--main | --never-repeating] [--to-file]

The README's table, on one pinned core, against the program before the batch layer and the
commit before the loop was rewritten (each a build of that commit's release preset):
    taskset -c 7 python3 bench/table.py build/release/media-testes \\
        --against 6b98497=../base-6b98497/build/release/media-testes \\
        --against cec7184=../base-cec7184/build/release/media-testes
A 32-bit build is a command in one argument, each program through its loader:
    "/usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib build/i686/media-testes"

PROGRAM's commit is found by git in its folder. --rounds is 21 by default. The inputs are
bench/run.py's, each written just before it is measured; --inputs DIR takes those that
`bench/run.py --write-inputs DIR` wrote instead. --main and --never-repeating keep to one
group of inputs; --to-file sends the output to a file in place of /dev/null.
"""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pair  # noqa: E402
import run  # noqa: E402


def commit_of(program):
    """The commit of the checkout that holds the program (the last word of its command)."""
    folder = os.path.dirname(os.path.abspath(shlex.split(program)[-1]))
    done = subprocess.run(["git", "-C", folder, "describe", "--always", "--dirty"],
                          capture_output=True, text=True)
    return done.stdout.strip() or "unknown commit"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--against", action="append", required=True, metavar="COMMIT=PROGRAM",
                        help="an earlier build, named by its commit")
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--inputs", metavar="DIR", help="inputs that run.py --write-inputs wrote")
    parser.add_argument("--to-file", action="store_true")
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--main", action="store_true", help="only bench/run.py's main inputs")
    group.add_argument("--never-repeating", action="store_true",
                       help="only the inputs of replies that never repeat")
    args = parser.parse_args()
    earlier = dict(entry.split("=", 1) for entry in args.against)
    programs = list(earlier.values()) + [args.program]
    print(f"media-testes at {commit_of(args.program)}: CPU time as a share of each earlier"
          f" build's, the median of {args.rounds} paired rounds; the floor as a share of"
          f" {next(iter(earlier))}'s, in the same rounds\n")
    print("| input | " + " | ".join(f"of {name}" for name in earlier) + " | floor |")
    print("| --- |" + " --- |" * (len(earlier) + 1))

    def row(name, path):
        times = pair.paired_rounds(path, args.rounds, programs, floor=True,
                                   to_file=args.to_file)
        ours, floor = times[args.program], list(times.values())[-1]
        first = times[programs[0]]
        shares = [pair.median_ratio(ours, times[program]) for program in earlier.values()]
        print(f"| {name} | " + " | ".join(f"{share:.3f}" for share in shares)
              + f" | {pair.median_ratio(floor, first):.3f} |", flush=True)

    with tempfile.TemporaryDirectory() as folder:
        def measure(name, units, write):
            if args.inputs:
                row(name, os.path.join(args.inputs, name + ".txt"))
                return
            path = os.path.join(folder, "input.txt")
            with open(path, "w") as out:
                write(out)
            row(name, path)
        if not args.never_repeating:
            run.main_inputs(measure, 1)
        if not args.main:
            run.never_repeating_inputs(measure, 1)


if __name__ == "__main__":
    main()
