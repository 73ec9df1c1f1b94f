"""Long output through the real program, from a file and from a pipe: passes whose means have
texts of up to 43 bytes, many in a row, so that the output fills its 64 KiB buffer again and
again while the batch layer writes whole passes into it. Catches a layer that reserves less
room for a pass than its longest mean takes (counting 8 bytes for the mean's text: the passes
of 1e30 end in SIGSEGV after 131,128 bytes of output), and any mean, error line or prompt lost or
doubled where a block of output ends. The expected output is the model's.

usage: output_room_test.py PROGRAM [--crlf]
"""
import argparse
import random
import sys
import tempfile

import launch
import model

parser = argparse.ArgumentParser()
parser.add_argument("program")
parser.add_argument("--crlf", action="store_true", help="the platform's line end is CR LF")
args = parser.parse_args()


def long_means(count):
    """Passes whose mean is 1e30's float, 34 bytes of text."""
    return ["1 1e30 1e30 1e30\n"] * count


# A pass whose mean's text has each length from 4 to 43 bytes: three times 3e0 to 3e38 (1 to
# 39 digits), and -3e38 (a minus sign too); and pieces of other lengths to go between them: a
# short mean, an option that is an error, a value refused and asked again.
MEANS_OF_EVERY_LENGTH = [f"1 3e{k} 3e{k} 3e{k}\n" for k in range(39)] + ["1 -3e38 -3e38 -3e38\n"]
OTHER_PIECES = ["1 7 8 9\n", "2\n", "abc\n", "1 7 x\n8 9\n", "1 0.5 0.25 1e-40\n"]


def mean_length(piece):
    output = model.run(piece.encode() + b"0\n")[0]
    return len(output.split(model.HEADING)[1].split(b"\n")[0])


def every_length_across_a_block(rng):
    """For each length of mean, a run of its passes longer than a block of output, so that a
    block's end falls within one of them, with other pieces now and then; the runs in a random
    order, each of a random length, so that the ends fall at other places each time."""
    runs = []
    for text in MEANS_OF_EVERY_LENGTH:
        runs.append([text if rng.random() < 0.9 else rng.choice(OTHER_PIECES)
                     for _ in range(rng.randint(1100, 1600))])
    rng.shuffle(runs)
    return [piece for run in runs for piece in run]


def dialogue(pieces):
    """The input of the pieces, then 0, and the model's output for it. Each piece leaves the
    dialogue where it found it, at an option, so its output is worked out once."""
    output_of = {}
    for piece in set(pieces):
        alone = model.run(piece.encode() + b"0\n")[0]
        assert alone.startswith(model.BANNER) and alone.endswith(model.FAREWELL), piece
        output_of[piece] = alone[len(model.BANNER):-len(model.FAREWELL)]
    data = "".join(pieces).encode() + b"0\n"
    want = model.BANNER + b"".join(output_of[piece] for piece in pieces) + model.FAREWELL
    return data, model.with_line_ends(want, args.crlf)


def from_a_file(data):
    with tempfile.TemporaryFile() as stdin:
        stdin.write(data)
        stdin.seek(0)
        return launch.run([args.program], stdin=stdin, timeout=300)


def from_a_pipe(data):
    return launch.run([args.program], input=data, timeout=300)


def problems_of(done, want):
    problems = []
    if done.returncode != 0:
        problems.append(f"exit status {done.returncode}")
    if done.stdout != want:
        at = next((i for i, (g, w) in enumerate(zip(done.stdout, want)) if g != w),
                  min(len(done.stdout), len(want)))
        problems.append(f"{len(done.stdout)} bytes written, {len(want)} due; first difference "
                        f"at byte {at}: {done.stdout[at:at + 40]!r}, due {want[at:at + 40]!r}")
    if done.stderr:
        problems.append(f"standard error {done.stderr[:300]!r}")
    return problems


def main():
    assert [mean_length(p) for p in MEANS_OF_EVERY_LENGTH] == list(range(4, 44))
    rng = random.Random(20270102)
    cases = [("20,000 passes of 1e30", long_means(20_000)),
             ("70,000 passes of 1e30", long_means(70_000)),
             ("means of every length across a block", every_length_across_a_block(rng))]
    failed = 0
    for name, pieces in cases:
        data, want = dialogue(pieces)
        assert len(want) > 20 * 65536, name
        for medium, run in [("from a file", from_a_file), ("from a pipe", from_a_pipe)]:
            problems = problems_of(run(data), want)
            if problems:
                failed += 1
                print(f"FAIL {name}, {medium}: {'; '.join(problems)}")
    print(f"{2 * len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
