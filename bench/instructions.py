"""Counts what media-testes runs per pass on each bench input (per option on the options, per
byte on the two single-reply inputs) under valgrind --tool=callgrind, and checks it against
bench/instructions.txt: the guard of the program's speed, since a count, unlike a time, does
not wander with the machine. Each input is that of bench/run.py at a tenth of its size (as
with --quick), and the counts of a run on the input "0" (start-up and exit) are taken off
each, so that the figures are the loop's.

Two counts: the instructions, and the branches in the loop's own code (LOOP_FUNCTIONS, with
what is inlined into it) that callgrind's model of a branch predictor (--branch-sim=yes)
guesses wrong. A change can run fewer instructions and take longer, when a select by mask
becomes a branch that guesses wrong: the edit in next_reply that made
`if (!learn(reply, n, value))` `if (!read_plain(reply, word, n, value) && !learn(reply, n,
value))` took the million passes from 294 to 283 instructions a pass, and the loop from 0.40
wrong guesses a pass to 1.40, and 1.40 times as long: each wrong guess cost the time of some
100 instructions. So the check also weighs each wrong guess as MISS_WEIGHT instructions, and
fails when either the instructions or that cost grow more than 3%. Only the loop's: in the
careful reader's code the model's guesses move with where the code lies (aligning jumps to 32
bytes took the never-repeating input from 1.6 wrong guesses a pass to 2.7, at the same time).

usage: python3 bench/instructions.py [BUILD_DIR] [--jobs N]            print the figures
       python3 bench/instructions.py [BUILD_DIR] [--jobs N] --check    fail if any grew
       python3 bench/instructions.py [BUILD_DIR] [--jobs N] --write    rewrite the file

BUILD_DIR is build/release by default; --jobs is how many callgrind runs go at once (by
default, one for each processor this may use). --check fails, naming the input, when its
instructions or its cost are more than 3% over the file's, or when the file has no figures
for it; it says when one is more than 3% under, so that the file is brought down. A change
meant to cost more rewrites the file with --write in the same commit and says why. The counts
depend on the compiler and the C library: when either is not the one the file was made with,
--check says so and compares without failing.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402  (the bench inputs)

FIGURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "instructions.txt")
SCALE = 10
TOLERANCE = 0.03
MISS_WEIGHT = 100
# The loop, whose wrong guesses are counted, and its callers up to main, into which link-time
# optimization may inline it (at g++ 12 the dialogue's loop is main; take_batch is kept out of it).
LOOP_FUNCTIONS = ("take_batch", "run_dialogue", "main")


def unit_of(name, units):
    """What a figure is per: the single-reply inputs by their bytes, the options by option."""
    return "byte" if units == 1 else "option" if "options" in name else "pass"


def counts(program, path):
    """The instructions of one run of program on path, the branches guessed wrong in the
    loop's own code, and whether the loop ran."""
    with open(path, "rb") as stdin, tempfile.NamedTemporaryFile() as profile:
        done = subprocess.run(["valgrind", "--tool=callgrind", "--branch-sim=yes",
                               f"--callgrind-out-file={profile.name}", program], stdin=stdin,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(f"{program} failed on {path} under callgrind:\n{done.stderr}")
        table = subprocess.run(["callgrind_annotate", "--show=Ir,Bcm,Bim", "--threshold=100",
                                profile.name], capture_output=True, text=True,
                               check=True).stdout
    instructions, misses, ran = None, 0, False
    # Each row: the instructions, the conditional and the indirect branches guessed wrong,
    # each a number or "." for none, with its share in brackets, then what they are of.
    for row in table.splitlines():
        words = [word for word in row.split() if not word.startswith("(")]
        if len(words) < 4 or not all(word == "." or word.replace(",", "").isdigit()
                                     for word in words[:3]):
            continue
        ir, conditional, indirect = (0 if word == "." else int(word.replace(",", ""))
                                     for word in words[:3])
        what = " ".join(words[3:])
        if what == "PROGRAM TOTALS":
            instructions = ir
        elif re.search(rf"(:|::)({'|'.join(LOOP_FUNCTIONS)})(\(| \[)", what):
            misses += conditional + indirect
            ran = True
    return instructions, misses, ran


def environment(build):
    """What the counts depend on beside the source: the compiler and the C library."""
    return {"compiler": run.compiler_of(build),
            "C library": subprocess.run(["getconf", "GNU_LIBC_VERSION"], capture_output=True,
                                        text=True).stdout.strip() or "unknown"}


def measure(program, jobs):
    """{input: (unit, instructions, wrong guesses)}, each per unit, in bench/run.py's order."""
    with tempfile.TemporaryDirectory() as folder:
        inputs = run.write_inputs(folder, SCALE)
        start = os.path.join(folder, "start.txt")
        with open(start, "w") as out:
            out.write("0\n")
        paths = [start] + [path for path, _ in inputs.values()]
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            runs = dict(zip(paths, pool.map(lambda path: counts(program, path), paths)))
        if not any(ran for _, _, ran in runs.values()):
            sys.exit(f"{' and '.join(LOOP_FUNCTIONS)} ran on no input: if the loop has another "
                     "name now, LOOP_FUNCTIONS in bench/instructions.py names it")
        figures = {}
        for name, (path, units) in inputs.items():
            unit = unit_of(name, units)
            per = os.path.getsize(path) if unit == "byte" else units
            figures[name] = (unit, *((n - s) / per
                                     for n, s in zip(runs[path][:2], runs[start][:2])))
    return figures


def cost(instructions, misses):
    return instructions + MISS_WEIGHT * misses


def source_commit():
    """The last commit that changed src/, and whether src/ has changed since."""
    def git(*words):
        return subprocess.run(["git", "-C", os.path.dirname(FIGURES), *words],
                              capture_output=True, text=True)
    commit = git("log", "-1", "--format=%h", "--", "../src").stdout.strip() or "unknown"
    return commit + ("" if git("diff", "--quiet", "HEAD", "--", "../src").returncode == 0
                     else ", changed since")


def write(figures, facts):
    with open(FIGURES, "w") as out:
        out.write(f"""\
# Per unit of media-testes on each bench input, at 1/{SCALE} of its size, less start-up: the
# instructions, and the branches of {', '.join(LOOP_FUNCTIONS)} that callgrind's predictor guesses wrong.
# Made by python3 bench/instructions.py --write. CI fails when an input's instructions, or
# its instructions with {MISS_WEIGHT} for each wrong guess, grow more than {TOLERANCE:.0%}.
""")
        out.write(f"# src/ as at commit {source_commit()}\n")
        for key, value in facts.items():
            out.write(f"{key}: {value}\n")
        for name, (unit, instructions, misses) in figures.items():
            out.write(f"{name}\t{unit}\t{instructions:.5g}\t{misses:.4g}\n")


def read():
    """The file's facts and figures."""
    facts, figures = {}, {}
    with open(FIGURES) as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("#") or not line:
                continue
            if "\t" in line:
                name, unit, instructions, misses = line.split("\t")
                figures[name] = (unit, float(instructions), float(misses))
            else:
                key, value = line.split(": ", 1)
                facts[key] = value
    return facts, figures


def check(figures, facts):
    """The figures beside the file's; whether none grew past the tolerance (or the counts are
    not comparable, which is said)."""
    kept_facts, kept = read()
    differ = [f"{key}: the file's {kept_facts.get(key)}, this build's {value}"
              for key, value in facts.items() if kept_facts.get(key) != value]
    grew, shrank = [], []
    width = max(map(len, figures))
    print(f"{'input':{width}} {'per':6} {'instructions':>12} {'file':>9} {'change':>7}"
          f" {'wrong':>8} {'file':>8} {'cost':>7}")
    for name, (unit, instructions, misses) in figures.items():
        if name not in kept:
            grew.append(f"{name}: no figures in {FIGURES}")
            print(f"{name:{width}} {unit:6} {instructions:12.5g} {'-':>9} {'':7} {misses:8.4g}")
            continue
        _, was, was_missed = kept[name]
        change = instructions / was - 1
        cost_change = cost(instructions, misses) / cost(was, was_missed) - 1
        print(f"{name:{width}} {unit:6} {instructions:12.5g} {was:9.5g} {change:+7.1%}"
              f" {misses:8.4g} {was_missed:8.4g} {cost_change:+7.1%}")
        if change > TOLERANCE:
            grew.append(f"{name}: {instructions:.5g} instructions per {unit}, {change:+.1%}"
                        f" over the file's {was:.5g}")
        if cost_change > TOLERANCE:
            grew.append(f"{name}: {misses:.4g} wrong guesses per {unit} (the file's"
                        f" {was_missed:.4g}) and {instructions:.5g} instructions, a cost"
                        f" {cost_change:+.1%} over the file's")
        if min(change, cost_change) < -TOLERANCE and max(change, cost_change) <= TOLERANCE:
            shrank.append(f"{name}: instructions {change:+.1%}, cost {cost_change:+.1%}")
    grew += [f"{name}: in the file, not among the inputs" for name in kept if name not in figures]
    if shrank:
        print("Under the file by more than 3% (bring it down with --write):\n  "
              + "\n  ".join(shrank))
    if differ:
        print("The counts are not comparable, so nothing fails:\n  " + "\n  ".join(differ))
        if grew:
            print("Over the file by more than 3%, with those differences:\n  "
                  + "\n  ".join(grew))
        return True
    if grew:
        print("Over the file by more than 3% (a change meant to cost more rewrites the file"
              " with --write and says why):\n  " + "\n  ".join(grew))
        return False
    print(f"No input more than 3% over {os.path.relpath(FIGURES)}.")
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)),
                        help="callgrind runs at once (default: the processors one may use)")
    what = parser.add_mutually_exclusive_group()
    what.add_argument("--check", action="store_true", help="compare with the file")
    what.add_argument("--write", action="store_true", help="rewrite the file")
    args = parser.parse_args()
    figures = measure(os.path.join(args.build, "media-testes"), args.jobs)
    facts = environment(args.build)
    if args.check:
        sys.exit(0 if check(figures, facts) else 1)
    if args.write:
        write(figures, facts)
    width = max(map(len, figures))
    print(f"{'input':{width}} {'per':6} {'instructions':>12} {'wrong guesses':>13}")
    for name, (unit, instructions, misses) in figures.items():
        print(f"{name:{width}} {unit:6} {instructions:12.5g} {misses:13.4g}")


if __name__ == "__main__":
    main()
