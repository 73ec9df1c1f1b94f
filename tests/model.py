"""An exact model of media-testes: given the bytes of its input, the bytes it writes.

Independent of the program: exact rationals throughout, no floating point.
"""
from fractions import Fraction
import os
import re
import sys

sys.set_int_max_str_digits(0)

BANNER = b"calcular media testes\n\n\n#######################\n\ninsira opcao\n\n"
PROMPT = b"\ninsira valor\n\n"
HEADING = b"\nresultado\n\n"
ERROR = b"\n erro\n\n"
FAREWELL = b"\nobrigado volte sempre\n"

SPACE = b" \t\n\v\f\r"

FLOAT_BITS = 24
FLOAT_LOWEST_BIT = -149  # the smallest subnormal is 2^-149
FLOAT_LIMIT = Fraction(2) ** 128  # a rounded value this large is infinite
EXTENDED_BITS = 64


class Number:
    """A signed value; the sign is kept apart so that -0 stays negative."""

    def __init__(self, negative, magnitude):
        self.negative, self.magnitude = negative, magnitude

    def __eq__(self, other):
        return self.negative == other.negative and self.magnitude == other.magnitude

    def __repr__(self):
        return f"{'-' if self.negative else '+'}{self.magnitude}"


def floor_log2(x):
    """The e with 2^e <= x < 2^(e+1), for a positive Fraction x."""
    e = x.numerator.bit_length() - x.denominator.bit_length()
    return e - 1 if Fraction(2) ** e > x else e


def round_to_bits(x, bits, lowest_bit=None):
    """x >= 0 rounded to nearest, ties to even, to `bits` significant bits, and no bit below
    2^lowest_bit."""
    if x == 0:
        return x
    lsb = floor_log2(x) - bits + 1
    if lowest_bit is not None:
        lsb = max(lsb, lowest_bit)
    scaled = x / Fraction(2) ** lsb
    whole = scaled.numerator // scaled.denominator
    rest = scaled - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1):
        whole += 1
    return whole * Fraction(2) ** lsb


def to_float(negative, digits, exponent):
    """The decimal 0.digits... read as the integer `digits` times 10^exponent, as a float
    Number, or None when it rounds to infinity."""
    significant = digits.lstrip(b"0")
    if not significant:
        return Number(negative, Fraction(0))
    order = len(significant) + exponent  # 10^(order-1) <= value < 10^order
    if order > 40:
        return None
    if order < -46:
        return Number(negative, Fraction(0))
    value = int(significant) * Fraction(10) ** exponent
    rounded = round_to_bits(value, FLOAT_BITS, FLOAT_LOWEST_BIT)
    return None if rounded >= FLOAT_LIMIT else Number(negative, rounded)


# The longest number: a sign, digits with at most one point, an exponent only with digits.
NUMBER = re.compile(rb"([+-]?)(\d+\.?\d*|\.\d+)(?:[eE]([+-]?\d+))?")


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def discard_line(self):
        end = self.data.find(b"\n", self.pos)
        self.pos = len(self.data) if end < 0 else end + 1

    def read_number(self):
        """('number', Number), ('refused', None) or ('end', None)."""
        while self.pos < len(self.data) and self.data[self.pos] in SPACE:
            self.pos += 1
        if self.pos == len(self.data):
            return "end", None
        match = NUMBER.match(self.data, self.pos)
        if not match:
            self.discard_line()
            return "refused", None
        self.pos = match.end()
        sign, mantissa, exponent_text = match.groups()
        whole, _, fraction = mantissa.partition(b".")
        exponent = 0
        if exponent_text:
            digits = exponent_text.lstrip(b"+-").lstrip(b"0") or b"0"
            exponent = 10**15 if len(digits) > 15 else int(digits)  # past any float's range
            exponent = -exponent if exponent_text.startswith(b"-") else exponent
        value = to_float(sign == b"-", whole + fraction, exponent - len(fraction))
        if value is None:
            self.discard_line()
            return "refused", None
        return "number", value


def add(a, b, bits):
    """a + b rounded to `bits`, with IEEE signs of zero under rounding to nearest."""
    exact = (-a.magnitude if a.negative else a.magnitude) + (-b.magnitude if b.negative else b.magnitude)
    if exact == 0:
        both_negative = a.negative and b.negative and a.magnitude == 0 and b.magnitude == 0
        return Number(both_negative, Fraction(0))
    return Number(exact < 0, round_to_bits(abs(exact), bits))


def mean(n1, n2, n3, bits=EXTENDED_BITS):
    """(n1 + n2) + n3, then / 3, each step rounded to `bits`, the quotient then to float."""
    total = add(add(n1, n2, bits), n3, bits)
    quotient = round_to_bits(total.magnitude / 3, bits)
    return Number(total.negative, round_to_bits(quotient, FLOAT_BITS, FLOAT_LOWEST_BIT))


def two_decimals(n):
    """As "%.2f": exact, to nearest, ties to even; the sign of any negative value, zero too."""
    scaled = n.magnitude * 100
    whole = scaled.numerator // scaled.denominator
    rest = scaled - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1):
        whole += 1
    return f"{'-' if n.negative else ''}{whole // 100}.{whole % 100:02d}".encode()


def average_pass(reader, out, bits):
    """Returns False when input ended before the third value."""
    values = []
    while len(values) < 3:
        out.append(PROMPT)
        kind, value = reader.read_number()
        if kind == "end":
            return False
        if kind == "refused":
            out.append(ERROR)
        else:
            values.append(value)
    out += [HEADING, two_decimals(mean(*values, bits=bits)), b"\n\n"]
    return True


ONE = Fraction(1)


def run(data, bits=EXTENDED_BITS):
    """The bytes written for input `data`, and the exit status."""
    reader = Reader(data)
    out = [BANNER]
    while True:
        kind, option = reader.read_number()
        if kind == "end":
            break
        if kind == "number" and option.magnitude == ONE and not option.negative:
            if not average_pass(reader, out, bits):
                break
        elif kind == "number" and option.magnitude == 0:
            break
        else:
            out.append(ERROR)
    out.append(FAREWELL)
    return b"".join(out), 0


def with_line_ends(data, crlf):
    """The bytes as a platform writes them: each line end made CR LF where that is its own."""
    return data.replace(b"\n", b"\r\n") if crlf else data


def example_means():
    """[((mark, mark, mark), mean text)] from example_means.txt, as bytes."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "example_means.txt")
    with open(path, "rb") as lines:
        rows = [line.split() for line in lines if line.strip() and not line.startswith(b"#")]
    return [(tuple(row[:3]), row[3]) for row in rows]


def self_check():
    """The model against examples worked out by hand."""
    def mean_text(*values):
        out = run(b"1 " + b" ".join(values) + b" 0")[0]
        return out[len(BANNER) + 3 * len(PROMPT) + len(HEADING):].split(b"\n")[0]

    for values, text in example_means():
        assert mean_text(*values) == text, (values, mean_text(*values))
    assert len(mean_text(b"1e30", b"1e30", b"1e30").split(b".")[0]) == 31
    typical = run(b"1\n7\n8\n9\n0\n")[0]
    assert typical.count(b"\n") == 23 and typical.endswith(b"\n\nobrigado volte sempre\n")
    assert run(b"0")[0].count(b"\n") == 9
    assert run(b"2 0")[0].count(b"\n") == 12
    assert run(b"2 2 0") == (BANNER + ERROR * 2 + FAREWELL, 0)
    for option in [b"1.0", b"1e0", b"+1", b"1.00000001", b"0.99999999"]:
        assert run(option + b" 7 8 9 0")[0].count(HEADING) == 1, option
    for option in [b"1.5", b"2", b"-1", b"0.5"]:
        assert run(option + b" 0")[0] == BANNER + ERROR + FAREWELL, option
    for option in [b"-0", b"0.0", b"0e5"]:
        assert run(option + b" 2")[0] == BANNER + FAREWELL, option
    # A sum in single precision loses both ones.
    assert run(b"1 16777216 1 1 0", bits=24)[0].count(b"5592405.50") == 1


if __name__ == "__main__":
    self_check()
    sys.stdout.buffer.write(run(sys.stdin.buffer.read())[0])
