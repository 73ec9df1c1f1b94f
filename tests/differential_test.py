"""Feeds the program seeded inputs, random and constructed, and compares it with the model.

usage: differential_test.py PROGRAM [--crlf] [--seed N] [--runs N]
"""
import argparse
from fractions import Fraction
import random
import sys

import launch
import model

parser = argparse.ArgumentParser()
parser.add_argument("program")
parser.add_argument("--crlf", action="store_true", help="the platform's line end is CR LF")
parser.add_argument("--seed", type=int, default=20261221)
parser.add_argument("--runs", type=int, default=200, help="random runs of 25 passes each")
args = parser.parse_args()


def exact_decimal(x):
    """The finite decimal expansion of a dyadic Fraction x >= 0."""
    scale = 0
    while (x * 10**scale).denominator != 1:
        scale += 1
    digits = str((x * 10**scale).numerator).rjust(scale + 1, "0")
    return (digits[:-scale] + "." + digits[-scale:]) if scale else digits


def float_from_bits(rng, lowest_exponent, highest_exponent):
    """A random positive float with its exponent in the range given, as (value, ulp)."""
    e = rng.randint(lowest_exponent, highest_exponent)
    ulp = Fraction(2) ** (e - 23)
    return (2**23 + rng.randrange(2**23)) * ulp, ulp


# --- random dialogue -----------------------------------------------------------------------

def random_number(rng):
    sign = rng.choice(["", "", "", "-", "+"])
    shape = rng.randrange(8)
    if shape == 0:
        return sign + str(rng.randint(0, 20))
    if shape == 1:
        return sign + f"{rng.uniform(0, 20):.{rng.randint(1, 3)}f}"
    if shape == 2:
        return sign + f"{rng.randint(1, 99)}e{rng.randint(-50, 40)}"
    if shape == 3:
        return sign + f"{rng.randint(0, 9)}.{rng.randint(0, 99999)}E{rng.choice('+-')}{rng.randint(0, 45)}"
    if shape == 4:
        return sign + "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 60)))
    if shape == 5:
        return sign + rng.choice([".5", "5.", "0.", ".0", "00012.50"])
    if shape == 6:
        return sign + str(rng.randint(-2**31, 2**31))
    return sign + f"{rng.random():.{rng.randint(1, 40)}f}"


BAD = ["abc", "x", ",5", "+", "-", ".", "-.", "e5", "inf", "nan", "1e39", "-4e38", "0x10",
       "7,5", "1e+x", "1e", "\xe9"]


def random_token(rng, bad_rate):
    return rng.choice(BAD) if rng.random() < bad_rate else random_number(rng)


def random_run(rng):
    lines = []
    for _ in range(25):
        option = rng.choice(["1"] * 6 + ["2", "-1", "1.5", "1.0", "+1", "1e0"] + BAD[:3])
        tokens = [option] + [random_token(rng, 0.08) for _ in range(3)]
        separator = rng.choice([" ", "\t", "\n", "  ", "\r\n"])
        lines.append(rng.choice([separator.join(tokens), "\n".join(tokens)]))
    ending = rng.choice(["\n0\n", "\n", "", "\n0", " 1 7", " 2e", " 1 7 8e-", " 1e+"])
    return ("\n".join(lines) + ending).encode("latin-1")


# --- constructed hard cases ----------------------------------------------------------------

def halfway_readings(rng, count):
    """Replies at and beside the halfway point between adjacent floats. Three equal values
    have themselves as their mean, so any fault in reading one shows in the output."""
    lines = []
    for _ in range(count):
        f, ulp = float_from_bits(rng, 17, 126)  # large enough for every ulp to show
        half = f + ulp / 2
        text = exact_decimal(half)
        if "." not in text:
            text += "."
        # Just beside halfway: the next digit, and one far beyond double precision, where
        # reading through a double would land exactly on the tie.
        far = "0" * (len(text) + 20) + "1"
        for reply in [text, text + "1", text + far, text[:-1] + str(int(text[-1]) - 1) + "9" * 30
                      if text[-1] not in "0." else text + "0", exact_decimal(f)]:
            lines.append(f"1 {reply} {reply} {reply}")
    return lines


def boundary_options():
    """Halfway cases that decide between an option and the error line, or the end."""
    one_up = exact_decimal(1 + Fraction(1, 2**24))   # ties to 1
    one_down = exact_decimal(1 - Fraction(1, 2**25))  # ties to 1
    zero_up = exact_decimal(Fraction(1, 2**150))      # ties to 0
    tiny = "0" * 130 + "1"
    return [f"{one_up} 7 8 9", f"{one_up}{tiny} 7 8 9", f"{one_down} 7 8 9",
            f"{one_down[:-1]}4{'9' * 40} 7 8 9", f"{zero_up}\n1 7 8 9", f"{zero_up}{tiny}",
            f"{zero_up[:-1]}4{'9' * 40}\n1 7 8 9"]


def precision_triples(rng, count):
    """Triples whose mean in the output changes when the sum is formed in 24, 53 or 113 bits
    instead of 64: a + b is three times a halfway point, and c is the little that decides
    the tie, kept or lost depending on the precision."""
    kept = {24: [], 53: [], 113: []}
    while min(len(v) for v in kept.values()) < count:
        f, ulp = float_from_bits(rng, 0, 60)
        triple_half = 3 * (f + ulp / 2)
        a = model.round_to_bits(triple_half, 24)
        b = triple_half - a
        if b != model.round_to_bits(abs(b), 24) * (1 if b >= 0 else -1):
            continue
        c = Fraction(2) ** (model.floor_log2(triple_half) - rng.choice([30, 40, 50, 55, 60, 62,
                                                                         63, 64, 65, 70, 80]))
        c = c * rng.choice([1, -1, 3, -3])
        triple = rng.choice([(a, b, c), (a, c, b), (c, a, b)])  # the little in every place
        values = [model.Number(v < 0, abs(v)) for v in triple]
        ours = model.two_decimals(model.mean(*values))
        for bits in kept:
            if model.two_decimals(model.mean(*values, bits=bits)) != ours:
                kept[bits].append(" ".join(("-" if v < 0 else "") + exact_decimal(abs(v))
                                           for v in triple))
    return [f"1 {t}" for lines in kept.values() for t in lines[:count]]


def long_numbers(rng):
    lines = []
    for _ in range(20):
        n = rng.randint(200, 5000)
        digits = "".join(rng.choice("0123456789") for _ in range(n))
        lines.append(f"1 {digits}e-{n - rng.randint(1, 30)} 0.{'0' * n}{digits} {digits}")
    lines += ["1 1e0000000000000000001 2e-00000000000000000000001 3",
              "1 1e99999999999999999999 7 8 9", "1 1e-99999999999999999999 7 8",
              "1 " + "9" * 39 + " 7 8 9", "1 " + "3" * 38 + " 7 8"]
    return lines


def marks_that_do_not_repeat(rng, count):
    """Passes of marks of up to three decimals, drawn from more texts than the batch layer's
    table holds, with a few other replies among them: the layer reads plain ones from their
    words, and the input must be one run, not chunks, for it to begin to."""
    def mark():
        if rng.random() < 0.03:
            return rng.choice(BAD + ["-1.5", "1e1", "+7", "0012.5", ".5", "5.", "1234567"])
        return f"{rng.randint(0, 99999) / 1000:.{rng.randint(0, 3)}f}"
    passes = [" ".join(["1", mark(), mark(), mark()]) for _ in range(count)]
    return ("\n".join(passes) + "\n0\n").encode("latin-1")


# --- comparison ----------------------------------------------------------------------------

def compare(label, data):
    done = launch.run([args.program], input=data, timeout=120)
    want, status = model.run(data)
    want = model.with_line_ends(want, args.crlf)
    if done.stdout == want and done.returncode == status:
        return True
    got_lines, want_lines = done.stdout.split(b"\n"), want.split(b"\n")
    line = next((i for i, (g, w) in enumerate(zip(got_lines, want_lines)) if g != w),
                min(len(got_lines), len(want_lines)))
    print(f"MISMATCH in {label} (seed {args.seed})")
    print(f"  input: {data[:400]!r}{' ...' if len(data) > 400 else ''}")
    print(f"  line {line + 1}: program {got_lines[line:line + 1]!r}, model "
          f"{want_lines[line:line + 1]!r}; exit {done.returncode}, model {status}")
    return False


def in_chunks(lines, size=50):
    for i in range(0, len(lines), size):
        yield ("\n".join(lines[i:i + size]) + "\n0\n").encode()


def main():
    model.self_check()
    rng = random.Random(args.seed)
    checks = [(f"random run {i}", random_run(rng)) for i in range(args.runs)]
    constructed = {
        "halfway readings": halfway_readings(rng, 200),
        "boundary options": boundary_options(),
        "precision triples": precision_triples(rng, 150),
        "long numbers": long_numbers(rng),
    }
    for name, lines in constructed.items():
        if name == "boundary options":
            checks += [(name, (line + "\n0\n").encode()) for line in lines]
        else:
            checks += [(name, chunk) for chunk in in_chunks(lines)]
    checks.append(("marks that do not repeat", marks_that_do_not_repeat(rng, 6000)))
    failed = sum(not compare(label, data) for label, data in checks)
    print(f"{len(checks) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
