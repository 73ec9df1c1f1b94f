#!/usr/bin/env python3
"""The short replies nearest the halfway points between floats, found exactly: the reasons in
tests/mutate_equivalent.txt that rest on how near a reply of 19 digits or fewer can come to a
halfway point cite this search. Run by hand, in a few seconds:

    python3 tests/near_halfway.py

A reply d * 10^p lies above a halfway point (2m + 1) * 2^(u - 1) by x * 2^(u - 1) where
d * 10^p / 2^(u - 1) = d * num / den, so d * num mod 2 * den near den says how near it is. The
d that bring a residue into a window are found by the Euclid-like step below, not by trying
each d: there are up to 10^19 of them.
"""
import math
from fractions import Fraction


def first_in_window(a, m, lo, hi):
    """The least x >= 0 with lo <= a * x mod m <= hi (0 <= lo <= hi < m), or None."""
    a %= m
    if lo == 0:
        return 0
    if a == 0:
        return None
    k = (lo + a - 1) // a
    if a * k <= hi:
        return k
    # No multiple of a in [lo, hi]: a * x - m * y lands there when m * y mod a lands in
    # [-hi mod a, -lo mod a].
    y = first_in_window(m % a, a, (-hi) % a, (-lo) % a)
    if y is None:
        return None
    x = (lo + m * y + a - 1) // a
    return x if a * x - m * y <= hi else None


def in_window(a, m, lo, hi, first, last):
    """Every x from first to last with lo <= a * x mod m <= hi, the window possibly wrapping."""
    found, x = [], first
    while x <= last:
        offset = a * x % m
        lo_t, hi_t = (lo - offset) % m, (hi - offset) % m
        steps = [first_in_window(a, m, lo_t, hi_t)] if lo_t <= hi_t else \
            [first_in_window(a, m, 0, hi_t), first_in_window(a, m, lo_t, m - 1)]
        steps = [t for t in steps if t is not None]
        if not steps or x + min(steps) > last:
            return found
        found.append(x + min(steps))
        x += min(steps) + 1
    return found


def near_halfway(p, first, last, bits):
    """(relative distance, d) for each d from first to last with d * 10^p within 2^-bits of a
    halfway point, nonzero distances only: the callers' d admit no exact halfway point."""
    found = []
    for u in range(-149, 105):  # the float's last place: every binade, the subnormals first
        low = Fraction(0) if u == -149 else Fraction(2) ** (u + 23)
        d_first = max(first, math.ceil(low / Fraction(10) ** p))
        d_last = min(last, math.ceil(Fraction(2) ** (u + 24) / Fraction(10) ** p) - 1)
        if d_first > d_last:
            continue
        x = Fraction(10) ** p / Fraction(2) ** (u - 1)
        num, den = x.numerator, x.denominator
        window = d_last * num >> bits  # in units of 1 / den of the value over 2^(u - 1)
        if window == 0:
            continue  # any nonzero distance is farther than 2^-bits
        for d in in_window(num, 2 * den, den - window, den + window, d_first, d_last):
            distance = Fraction(d * num % (2 * den) - den, d * num)
            if distance != 0:
                found.append((float(distance), d))
    return found


def show(title, found):
    print(title)
    for distance, *what in sorted(found, key=lambda f: abs(f[0]))[:3]:
        print(f"  {distance:+.3e} (2^{math.log2(abs(distance)):.1f})", *what)
    if not found:
        print("  none")


def main():
    # The first product holds 5^28 to 5^38 to 64 bits, 2^-63 of them: it decides every reply
    # farther than that from a halfway point. Searched to 2^-57 (the largest whole d: 10^19).
    show("powers 10^28 to 10^38, within 2^-57:",
         [(x, f"{d}e{p}") for p in range(28, 39) for x, d in near_halfway(p, 1, 10**19 - 1, 57)])
    # 5^-56 to 5^-64 are the powers whose 128 bits reach the lowest limb of the reciprocal.
    show("powers 10^-56 to 10^-64, within 2^-80:",
         [(x, f"{d}e{p}") for p in range(-64, -55) for x, d in near_halfway(p, 1, 10**19 - 1, 80)])
    # Only an odd significand of 2^63 or more has its lowest bit in the products' lowest word.
    show("odd significands of 2^63 or more, every power, within 2^-90:",
         [(x, f"{d}e{p}") for p in range(-64, 20)
          for x, d in near_halfway(p, 2**63, 10**19 - 1, 90) if d % 2 == 1])
    # A limb boundary 2^n of the exact comparison just above its halfway point, an odd number
    # below 2^25 times 5^a (a up to 166, the most the comparison multiplies by, and past it).
    above = []
    for a in range(0, 400):
        for n in range(math.floor(a * math.log2(5)), math.ceil(a * math.log2(5)) + 26):
            x = Fraction(2**n, 5**a)
            odd = math.ceil(x) - 1
            odd -= 1 - odd % 2
            if 1 <= odd < 2**25:
                above.append((float((x - odd) / x), f"2^{n} above {odd} * 5^{a}"))
    show("powers of two just above an odd number below 2^25 times a power of five:", above)


if __name__ == "__main__":
    main()
