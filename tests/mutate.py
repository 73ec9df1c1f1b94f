#!/usr/bin/env python3
"""Mutation testing of src/: plants one fault at a time and runs the whole test suite on it.

Each mutant is one edit made by a generic operator:
  relational    <, <=, >, >=, ==, != replaced by each operator that differs from it on exactly
                one of less, equal and greater (< by <= and !=, == by <= and >=, ...)
  logical       && and || swapped
  condition     the condition of an if, while, for or ?: negated, or made true, or false
  operand       one operand of && replaced by true, or of || by false: dropped
  literal       an integer literal moved by one, up and (above zero) down
  statement     an expression statement (a call, an assignment, ++, break, continue,
                return;) dropped
  return        a returned value replaced: true and false swapped, an enumerator by each other
                one of its enum, a relational or logical result by true and by false, any
                other value by 0
Comments, string and character literals, preprocessor lines, static_assert and template
arguments are left alone, and so is the body of any struct whose name ends in _tuning: its
members are tuning constants, which change speed alone (bench/ counts the instructions).

Each worker has a copy of the source tree and a build folder of its own, configured once
(Release flags without link-time optimization: -O1), pinned to one core. A mutant is built
there; one that does not compile is "not built". One whose object files are all byte-identical
to the unchanged build's is "equivalent (same objects)", without running anything. Any other
runs the tests, the fastest first, each with a timeout, up to the first that fails (a hang is
killed and counts as killed). A mutant no test kills survives, and is printed as file:line
with its entry (below).

tests/mutate_equivalent.txt lists mutants shown equivalent, each with its reason: those are
counted as equivalent and not built. Each entry is three lines, the first two as the tool
prints a survivor:
  src/FILE SCOPE [K of N]: STATEMENT
    -> STATEMENT AS MUTATED
    why: the reason
SCOPE is the function the mutant lies in, as its definition names it (with the names of the
types around it: big::shift_left), or the type or the variable at namespace scope whose
definition holds it, or "(namespace scope)". STATEMENT is the statement that holds the edit
(a declaration, or a control statement's header up to its {), brackets and braced
initializers taken whole. The two statements are compared as tokens, so that white space,
line breaks and comments do not matter, and line numbers play no part. [K of N] is there
when N mutants of the scope have the same two statements (a line written twice): the Kth of
them in the file. A copied line changes N, so that no entry then matches either copy: both
run until the list says which is which. --stale names the entries that match no mutant.

--sanitize builds as the sanitize preset does (clang++, AddressSanitizer and UBSan, stopping at
the first report), so that a fault that writes out of bounds or shifts too far is killed by the
test that reaches it; --recheck runs the mutants listed as equivalent as well, and names any
that a test kills.

usage: tests/mutate.py [--jobs N] [--sanitize] [--recheck] [--list] [--stale]
                      [FILE[:FIRST-LAST] ...]
  with no files, every file of src/ that this platform builds
  taskset -c 5-10 python3 tests/mutate.py --jobs 6 src/console.cpp:120-160
"""
import argparse
import hashlib
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EQUIVALENT_FILE = os.path.join(ROOT, "tests", "mutate_equivalent.txt")

# ---------------------------------------------------------------------------------------------
# Tokens

PUNCTUATORS = sorted(
    "<<= >>= <=> ... -> :: ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^= ".split()
    + list("{}[]()<>;:,.?~!+-*/%^&|=#"), key=len, reverse=True)
ASSIGNMENTS = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
RELATIONAL = {"<", "<=", ">", ">=", "==", "!="}
# Truth on (less, equal, greater); a neighbour differs on exactly one.
TRUTH = {"<": (1, 0, 0), "<=": (1, 1, 0), ">": (0, 0, 1), ">=": (0, 1, 1), "==": (0, 1, 0),
         "!=": (1, 0, 1)}
NEIGHBOURS = {op: [other for other, t in TRUTH.items()
                   if sum(a != b for a, b in zip(t, TRUTH[op])) == 1] for op in TRUTH}
OPENERS, CLOSERS = {"(": ")", "[": "]", "{": "}"}, {")": "(", "]": "[", "}": "{"}


class Token:
    def __init__(self, kind, text, start, line):
        self.kind, self.text, self.start, self.line = kind, text, start, line
        self.end = start + len(text)

    def __repr__(self):
        return f"{self.text}@{self.line}"


NUMBER = re.compile(r"\.?[0-9](?:[eEpP][+-]|[0-9a-zA-Z_.']|'(?=[0-9a-fA-F]))*")
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def tokenize(text):
    """The tokens of C++ source, without comments, literals' insides or preprocessor lines."""
    tokens, i, line, at_line_start = [], 0, 1, True
    n = len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line, at_line_start, i = line + 1, True, i + 1
            continue
        if c.isspace():
            i += 1
            continue
        if c == "#" and at_line_start:  # a preprocessor line, with its continuations
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    line += 1
                    i += 1
                i += 1
            continue
        at_line_start = False
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
            continue
        if text.startswith("/*", i):
            end = text.index("*/", i) + 2
            line += text.count("\n", i, end)
            i = end
            continue
        if c in "\"'":
            j = i + 1
            while text[j] != c:
                j += 2 if text[j] == "\\" else 1
            tokens.append(Token("string", text[i:j + 1], i, line))
            i = j + 1
            continue
        m = NUMBER.match(text, i)
        if m:
            tokens.append(Token("number", m.group(), i, line))
            i = m.end()
            continue
        m = IDENT.match(text, i)
        if m:
            # A prefix of a string literal (u8"...", L'x') belongs to it.
            if m.end() < n and text[m.end()] in "\"'" and m.group() in ("u8", "u", "U", "L"):
                i = m.end()
                continue
            tokens.append(Token("ident", m.group(), i, line))
            i = m.end()
            continue
        for p in PUNCTUATORS:
            if text.startswith(p, i):
                tokens.append(Token("punct", p, i, line))
                i += len(p)
                break
        else:
            raise SyntaxError(f"line {line}: unexpected {c!r}")
    return tokens


def integer_literal(text):
    """The value and suffix of an integer literal, or None for a floating one."""
    m = re.fullmatch(r"(0[xX][0-9a-fA-F']+|0[bB][01']+|[0-9][0-9']*)([uUlLzZ]*)", text)
    if not m:
        return None
    digits = m.group(1).replace("'", "")
    base = 16 if digits[:2] in ("0x", "0X") else 2 if digits[:2] in ("0b", "0B") else \
        8 if len(digits) > 1 and digits[0] == "0" else 10
    return int(digits[2:] if base in (16, 2) else digits, base), base, m.group(2)


def write_integer(value, base, suffix):
    return (hex(value) if base == 16 else oct(value).replace("0o", "0") if base == 8
            else bin(value) if base == 2 else str(value)) + suffix


# ---------------------------------------------------------------------------------------------
# Structure: brackets matched, template arguments and static_asserts found


def match_brackets(tokens):
    match, stack = {}, []
    for i, t in enumerate(tokens):
        if t.text in OPENERS:
            stack.append(i)
        elif t.text in CLOSERS and stack:
            j = stack.pop()
            match[i], match[j] = j, i
    return match


TEMPLATE_STOPS = {";", "{", "}", "&&", "||", "?", ":", "=", "==", "!=", "<=", ">=", "!",
                  "return", "<<", ">>"} | ASSIGNMENTS


def template_brackets(tokens):
    """Indices of the < and > that enclose template arguments."""
    angles = set()
    for i, t in enumerate(tokens):
        if t.text != "<" or i in angles or i == 0:
            continue
        before = tokens[i - 1]
        if not (before.kind == "ident" or before.text == ">"):
            continue
        depth, parens = 0, 0
        for j in range(i, len(tokens)):
            u = tokens[j].text
            if u in TEMPLATE_STOPS:
                break
            if u in OPENERS:
                parens += 1
            elif u in CLOSERS:
                parens -= 1
                if parens < 0:
                    break
            elif u == "<" and parens == 0:
                depth += 1
            elif u == ">" and parens == 0:
                depth -= 1
                if depth == 0:
                    inner = [k for k in range(i, j + 1)
                             if tokens[k].text in "<>" and tokens[k].text]
                    angles.update(inner)
                    break
    return angles


def protected_ranges(tokens, match):
    """Token index ranges left alone: static_assert(...) and attributes [[...]]."""
    ranges = []
    for i, t in enumerate(tokens):
        if t.text == "static_assert" and i + 1 < len(tokens) and tokens[i + 1].text == "(":
            ranges.append((i, match[i + 1]))
        if t.text == "[" and i + 1 < len(tokens) and tokens[i + 1].text == "[" and i in match:
            ranges.append((i, match[i]))
    return ranges


# ---------------------------------------------------------------------------------------------
# Keys: where a mutant is, in tokens, so that white space, comments and line numbers do not
# matter and a copied line does not take another's verdict


BLOCK_AFTER = {")", "]", "else", "do", "const", "noexcept", "override", "final", "mutable", "try"}
TYPE_WORDS = {"struct", "class", "union", "enum", "namespace"}


def header_start(tokens, match, i):
    """The index of the first token of the declaration or statement whose { is at i, past
    any template parameter list."""
    j = i - 1
    while j >= 0 and tokens[j].text not in (";", "{", "}"):
        if tokens[j].text in (")", "]") and j in match:
            j = match[j]
        j -= 1
    j += 1
    if tokens[j].text == "template" and tokens[j + 1].text == "<":
        depth, j = 0, j + 1
        while j < i:
            depth += {"<": 1, ">": -1, ">>": -2}.get(tokens[j].text, 0)
            j += 1
            if depth <= 0:
                break
    return j


def block_braces(tokens, match):
    """Indices of the { that open a block (a body: of a function, a type, a namespace, a
    statement or a lambda), as against a braced initializer or a requires expression."""
    blocks = set()
    for i, t in enumerate(tokens):
        if t.text != "{":
            continue
        before = tokens[i - 1].text if i else ";"
        first = header_start(tokens, match, i)
        header = {u.text for u in tokens[first:i]}
        assigned = any(tokens[j].text == "=" for j in top_level(tokens, match, first, i))
        if before in BLOCK_AFTER or before in (";", "{") or \
                (before == "}" and match.get(i - 1) in blocks) or \
                (header & ({"->"} | TYPE_WORDS) and not assigned):
            blocks.add(i)
    return blocks


def type_name(tokens, match, first, i):
    """The name declared by the type header tokens[first:i]: the identifier after struct,
    class, union or enum (class), past any alignas(...) or [[...]]."""
    k = next(k for k in range(first, i) if tokens[k].text in TYPE_WORDS) + 1
    while k < i:
        u = tokens[k]
        if u.text in ("alignas", "class", "struct"):
            k += 1
        elif u.text in ("(", "[") and k in match:
            k = match[k] + 1
        elif u.kind == "ident":
            return u.text
        else:
            k += 1
    return ""


def function_name(tokens, match, first, i):
    """The name, qualified as written, of the function whose header is tokens[first:i], or
    None if the header has no parameter list."""
    j = first
    while j < i and tokens[j].text != "(":
        j = match[j] + 1 if tokens[j].text == "[" and j in match else j + 1
    if j >= i or j == first:
        return None
    name, k = tokens[j - 1].text, j - 1
    if k - 1 >= first and tokens[k - 1].text == "operator":
        name, k = "operator" + name, k - 1
    while k - 2 >= first and tokens[k - 1].text == "::" and tokens[k - 2].kind == "ident":
        name, k = tokens[k - 2].text + "::" + name, k - 2
    return name


def scope_names(tokens, match, blocks):
    """Each token's scope: its enclosing types and function (or, for an initializer at
    namespace scope, variable) joined by ::, empty at namespace scope; and the token ranges
    of the bodies of types whose name ends in _tuning."""
    names, tuning = [], []
    stack = []  # (name, whether inside a function or an initializer)
    for i, t in enumerate(tokens):
        if t.text == "}" and stack:
            stack.pop()
        names.append("::".join(n for n, _ in stack if n))
        if t.text != "{":
            continue
        if i not in blocks or (stack and stack[-1][1]):
            stack.append(("", bool(stack) and stack[-1][1]))
            continue
        first = header_start(tokens, match, i)
        words = [u.text for u in tokens[first:i]]
        kind = next((w for w in words if w in TYPE_WORDS), None)
        assigned = [j for j in top_level(tokens, match, first, i) if tokens[j].text == "="]
        if assigned:
            stack.append((tokens[assigned[0] - 1].text if assigned[0] > first else "", True))
        elif kind == "namespace":
            stack.append(("", False))
        elif kind:
            name = type_name(tokens, match, first, i)
            stack.append((name, False))
            if name.endswith("_tuning") and i in match:
                tuning.append((i, match[i]))
        else:
            name = function_name(tokens, match, first, i)
            stack.append((name or "", name is not None))
    return names, tuning


def enclosing_openers(tokens, match):
    """For each token, the indices of the brackets and braces open around it, outermost first."""
    stacks, stack = [], []
    for i, t in enumerate(tokens):
        if t.text in CLOSERS and stack and match.get(i) == stack[-1]:
            stack.pop()
        stacks.append(tuple(stack))
        if t.text in OPENERS and i in match:
            stack.append(i)
    return stacks


def statement_range(tokens, match, blocks, enclosing, first, last):
    """The token range of the statement (or declaration, or control header with its {) that
    holds tokens first to last: brackets and braced initializers are taken whole."""
    around = [j for j in enclosing[first] if match[j] >= last]
    inner_block = max((k for k, j in enumerate(around) if j in blocks), default=-1)
    groups = around[inner_block + 1:]
    if groups:
        first, last = groups[0], match[groups[0]]
    j = first - 1
    while j >= 0:
        u = tokens[j].text
        if u in CLOSERS and j in match and match[j] not in blocks:
            j = match[j] - 1
        elif u in (";", "{", "}"):
            break
        else:
            j -= 1
    begin, j = j + 1, last + 1
    if tokens[last].text == ";":
        return begin, last
    while j < len(tokens):
        u = tokens[j].text
        if u in OPENERS and j in match and j not in blocks:
            j = match[j] + 1
        elif u in (";", "{"):
            return begin, j
        elif u in ("}", ")", "]"):
            return begin, j - 1
        else:
            j += 1
    return begin, len(tokens) - 1


def top_level(tokens, match, first, end):
    """The indices from first up to end that lie outside brackets."""
    found, j = [], first
    while j < end:
        found.append(j)
        j = match[j] + 1 if tokens[j].text in ("(", "[") and j in match else j + 1
    return found


CONTROL = {"if", "for", "while", "switch", "return", "case", "else", "do", "catch"}
GLUED_AFTER = {"(", "[", ".", "->", "::", "!", "~"}
GLUED_BEFORE = {")", "]", ",", ";", ".", "->", "::"}
PREFIXES = {"-", "+", "*", "&", "++", "--"}


def render(texts, angles=()):
    """Tokens as text, spaced as C++ usually is (angles: the indices of the < and > around
    template arguments); tokenize gives back the same tokens."""
    out, unary = "", False  # whether the token before is a prefix operator
    for k, u in enumerate(texts):
        previous = texts[k - 1] if k else None
        operand_before = previous is not None and (previous in (")", "]") or (
            re.match(r"[\w.'\"]", previous) and previous not in CONTROL))
        glued = previous is None or previous in GLUED_AFTER or u in GLUED_BEFORE or unary or \
            (u in ("(", "[") and (previous in (")", "]", ">") or
                                  (IDENT.fullmatch(previous) and previous not in CONTROL))) or \
            (u in ("++", "--") and operand_before and previous != ")") or \
            (u == "{" and (IDENT.fullmatch(previous) and previous not in KEYWORDS or
                           previous == ">")) or previous == "{" or u == "}" or \
            k in angles or k - 1 in angles and previous == "<"
        unary = u in PREFIXES and (not operand_before or u in ("++", "--") and previous == ")")
        out += u if glued else " " + u
    if tuple(t.text for t in tokenize(out)) != tuple(texts):
        out = " ".join(texts)
    return out


def token_texts(text):
    return tuple(t.text for t in tokenize(text))


# ---------------------------------------------------------------------------------------------
# Mutants


class Mutant:
    def __init__(self, path, start, end, replacement, operator, key, angles=((), ())):
        self.path, self.start, self.end = path, start, end
        self.replacement, self.operator = replacement, operator
        self.key = key  # (path, scope, before, after, occurrence, of): see Keys below
        self.angles = angles  # for render: where before and after have template brackets

    def apply(self, text):
        return text[:self.start] + self.replacement + text[self.end:]

    def line(self, text):
        return text.count("\n", 0, self.start) + 1

    def entry(self):
        """The mutant as the list of equivalents writes it: its first two lines."""
        path, scope, before, after, occurrence, of = self.key
        place = f" [{occurrence} of {of}]" if of > 1 else ""
        return f"{path} {scope}{place}: {render(before, self.angles[0])}\n" \
            f"  -> {render(after, self.angles[1])}"


def operand_bounds(tokens, match, i, step):
    """The operand of the binary operator at i, to its left (step -1) or right (+1), as a token
    range: up to the nearest && or ||, ?, :, comma, assignment or unmatched bracket."""
    j, last = i + step, None
    stops = {"&&", "||", "?", ":", ",", ";", "return"} | ASSIGNMENTS
    while 0 <= j < len(tokens):
        u = tokens[j].text
        if u in stops:
            break
        if (step < 0 and u in OPENERS) or (step > 0 and u in CLOSERS):
            break
        if (step < 0 and u in CLOSERS) or (step > 0 and u in OPENERS):
            j = match.get(j, j)
        last = j
        j += step
    if last is None:
        return None
    return (last, i - 1) if step < 0 else (i + 1, last)


def looks_boolean(tokens, first, last, match, angles):
    """Whether the expression tokens[first..last] is a comparison, a logical one or a negation."""
    if tokens[first].text == "!" and first in match:
        return True
    j = first
    while j <= last:
        u = tokens[j].text
        if u in OPENERS:
            j = match.get(j, j) + 1
            continue
        if (u in RELATIONAL and j not in angles) or u in ("&&", "||") or \
                (u == "!" and j == first):
            return True
        j += 1
    return False


def enumerators(paths):
    """Each enum class's name: its enumerators, from the sources."""
    enums = {}
    for path in paths:
        with open(path) as f:
            text = f.read()
        for m in re.finditer(r"enum\s+class\s+(\w+)[^{;]*\{([^}]*)\}", text):
            body = re.sub(r"//[^\n]*", "", m.group(2))
            names = [re.split(r"[\s=]", e.strip())[0] for e in body.split(",") if e.strip()]
            enums[m.group(1)] = names
    return enums


EXPRESSION_STARTS = {"(", ".", "->", "[", "++", "--"} | ASSIGNMENTS
KEYWORDS = {"if", "else", "for", "while", "do", "switch", "case", "default", "return", "break",
            "continue", "const", "constexpr", "static", "auto", "using", "namespace", "struct",
            "class", "enum", "template", "typename", "inline", "public", "private", "goto",
            "unsigned", "signed", "int", "long", "short", "char", "bool", "float", "double",
            "void", "volatile", "static_assert", "operator", "requires", "true", "false"}


def is_expression_statement(tokens, i):
    """Whether the statement that starts at token i is an expression (not a declaration)."""
    t = tokens[i]
    if t.text in ("++", "--", "*"):
        return True
    if t.kind != "ident" or t.text in KEYWORDS:
        return False
    j = i
    while j + 2 < len(tokens) and tokens[j + 1].text == "::" and tokens[j + 2].kind == "ident":
        j += 2
    return j + 1 < len(tokens) and tokens[j + 1].text in EXPRESSION_STARTS


def statement_starts(tokens, match):
    """Indices of the tokens that begin a statement: after ; { } or a control header, outside
    the headers of for loops."""
    starts, in_header = set(), set()
    for i, t in enumerate(tokens):
        if t.text in ("if", "while", "for", "switch") and i + 1 < len(tokens):
            k = i + 1
            if tokens[k].text == "constexpr":
                k += 1
            if tokens[k].text == "(" and k in match:
                in_header.update(range(k, match[k] + 1))
                starts.add(match[k] + 1)
        elif t.text in (";", "{", "}", "else", "do") and i not in in_header:
            starts.add(i + 1)
        elif t.text == ":" and i > 0 and (tokens[i - 1].text in ("default", "public", "private")
                                          or any(tokens[k].text == "case"
                                                 for k in range(max(0, i - 4), i))):
            starts.add(i + 1)
    return sorted(s for s in starts if s < len(tokens) and s not in in_header)


def statement_end(tokens, match, i):
    """The index of the ; that ends the statement from i, or None."""
    j = i
    while j < len(tokens):
        u = tokens[j].text
        if u == ";":
            return j
        if u in OPENERS:
            if j not in match:
                return None
            j = match[j]
        elif u in CLOSERS:
            return None
        j += 1
    return None


def lone_if_body(tokens, match, i, end):
    """Whether the statement i..end is all an if without else does: the if's condition made
    false drops it already."""
    if i == 0 or tokens[i - 1].text != ")" or (i - 1) not in match:
        return False
    opening = match[i - 1]
    if opening == 0 or tokens[opening - 1].text not in ("if", "constexpr"):
        return False
    return end + 1 >= len(tokens) or tokens[end + 1].text != "else"


def mutants_of(path, text, enums):
    tokens = tokenize(text)
    match = match_brackets(tokens)
    angles = template_brackets(tokens)
    blocks = block_braces(tokens, match)
    scopes, tuning = scope_names(tokens, match, blocks)
    protected = protected_ranges(tokens, match) + tuning
    found = []

    def allowed(first, last=None):
        last = first if last is None else last
        return not any(a <= first <= b or a <= last <= b for a, b in protected)

    def add(first, last, replacement, operator):
        if allowed(first, last):
            found.append((first, last, replacement, operator))

    def span(first, last):
        return text[tokens[first].start:tokens[last].end]

    for i, t in enumerate(tokens):
        if t.kind == "punct" and t.text in RELATIONAL and i not in angles:
            for other in NEIGHBOURS[t.text]:
                add(i, i, other, "relational")
        elif t.text in ("&&", "||"):
            add(i, i, "||" if t.text == "&&" else "&&", "logical")
        elif t.kind == "number":
            literal = integer_literal(t.text)
            if literal:
                value, base, suffix = literal
                add(i, i, write_integer(value + 1, base, suffix), "literal")
                if value > 0:
                    add(i, i, write_integer(value - 1, base, suffix), "literal")

    # Operands of && and ||, each dropped once.
    operands = set()
    for i, t in enumerate(tokens):
        if t.text in ("&&", "||"):
            for step in (-1, 1):
                bounds = operand_bounds(tokens, match, i, step)
                if bounds:
                    operands.add((bounds, "true" if t.text == "&&" else "false"))
    for (first, last), constant in sorted(operands):
        add(first, last, constant, "operand")

    # Conditions of if, while, for and ?:.
    conditions = []
    for i, t in enumerate(tokens):
        if t.text in ("if", "while", "for") and i + 1 < len(tokens) and tokens[i + 1].text == "(":
            close = match[i + 1]
            parts, begin, j = [], i + 2, i + 2
            while j < close:
                if tokens[j].text in OPENERS:
                    j = match[j]
                elif tokens[j].text == ";":
                    parts.append((begin, j - 1))
                    begin = j + 1
                j += 1
            parts.append((begin, close - 1))
            if t.text == "for" and len(parts) < 3:
                continue  # a range for
            first, last = parts[1] if t.text == "for" else parts[-1]
            if first > last:
                continue
            if any(tokens[k].text == "=" for k in range(first, last + 1)):
                continue  # a declaration
            conditions.append((first, last))
        elif t.text == "?":
            bounds = operand_bounds(tokens, match, i, -1)
            if bounds:
                conditions.append(bounds)
    for first, last in conditions:
        add(first, last, f"!({span(first, last)})", "condition")
        add(first, last, "true", "condition")
        add(first, last, "false", "condition")

    # Statements dropped, and returned values replaced.
    for i in statement_starts(tokens, match):
        t = tokens[i]
        if t.text in ("break", "continue") and i + 1 < len(tokens) and tokens[i + 1].text == ";":
            if not lone_if_body(tokens, match, i, i + 1):
                add(i, i + 1, ";", "statement")
        elif t.text == "return":
            end = statement_end(tokens, match, i)
            if end is None:
                continue
            if end == i + 1:
                if not lone_if_body(tokens, match, i, end):
                    add(i, end, ";", "statement")
                continue
            first, last = i + 1, end - 1
            value = span(first, last)
            if value in ("true", "false"):
                add(first, last, "false" if value == "true" else "true", "return")
            elif first + 2 == last and tokens[first + 1].text == "::" and \
                    tokens[first].text in enums:
                for other in enums[tokens[first].text]:
                    if other != tokens[last].text:
                        add(first, last, f"{tokens[first].text}::{other}", "return")
            elif tokens[first].text == "{" or integer_literal(value) is not None:
                continue  # an aggregate, or a literal, which the literal operator moves
            elif looks_boolean(tokens, first, last, match, angles):
                add(first, last, "true", "return")
                add(first, last, "false", "return")
            else:
                add(first, last, "0", "return")
        elif is_expression_statement(tokens, i):
            end = statement_end(tokens, match, i)
            if end is not None and not lone_if_body(tokens, match, i, end):
                add(i, end, ";", "statement")
    found.sort(key=lambda m: (tokens[m[0]].start, tokens[m[1]].end, m[2]))
    enclosing = enclosing_openers(tokens, match)
    keyed, seen, counts = [], set(), {}
    for first, last, replacement, operator in found:
        if (first, last, replacement) in seen:
            continue
        seen.add((first, last, replacement))
        begin, end = statement_range(tokens, match, blocks, enclosing, first, last)
        before = tuple(t.text for t in tokens[begin:end + 1])
        after = tuple(t.text for t in tokens[begin:first]) + token_texts(replacement) + \
            tuple(t.text for t in tokens[last + 1:end + 1])
        place = (path, scopes[first] or "(namespace scope)", before, after)
        counts[place] = counts.get(place, 0) + 1
        shift = len(after) - len(before)
        marks = ({k - begin for k in angles if begin <= k <= end},
                 {k - begin for k in angles if begin <= k < first} |
                 {k - begin + shift for k in angles if last < k <= end})
        keyed.append((first, last, replacement, operator, place, counts[place], marks))
    return [Mutant(path, tokens[first].start, tokens[last].end, replacement, operator,
                   place + (occurrence, counts[place]), marks)
            for first, last, replacement, operator, place, occurrence, marks in keyed]


# ---------------------------------------------------------------------------------------------
# The list of equivalent mutants


ENTRY_HEAD = re.compile(r"(\S+) (.+?)(?: \[(\d+) of (\d+)\])?: (.*)")


def read_equivalents(path):
    """Each entry's key (as Mutant.key): its reason and line number in the file."""
    entries = {}
    if not os.path.exists(path):
        return entries
    with open(path) as f:
        lines = [(number, line.rstrip("\n")) for number, line in enumerate(f, 1)
                 if not line.startswith("#")]
    k = 0
    while k < len(lines):
        number, line = lines[k]
        if not line.strip():
            k += 1
            continue
        head = ENTRY_HEAD.fullmatch(line)
        after = re.fullmatch(r"\s+-> (.*)", lines[k + 1][1]) if k + 1 < len(lines) else None
        why = re.fullmatch(r"\s+why: (.*)", lines[k + 2][1]) if k + 2 < len(lines) else None
        if not (head and after and why):
            sys.exit(f"{path}:{number}: expected FILE SCOPE: BEFORE, -> AFTER, why: REASON")
        file, scope, occurrence, of, before = head.groups()
        key = (file, scope, token_texts(before), token_texts(after.group(1)),
               int(occurrence or 1), int(of or 1))
        if key in entries:
            sys.exit(f"{path}:{number}: the same mutant as line {entries[key][1]}")
        entries[key] = (why.group(1), number)
        k += 3
    return entries


# ---------------------------------------------------------------------------------------------
# Workers


def object_hashes(build):
    hashes = {}
    for folder, _, files in os.walk(build):
        for name in files:
            if name.endswith(".o"):
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    hashes[path] = hashlib.sha256(f.read()).hexdigest()
    return hashes


def kill_programs_of(build):
    """Kills every process running a program built in build: a test that gives its program a
    terminal of its own puts it in a session of its own, out of reach of the group's kill, and
    a hung mutant left so takes its core from the next."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            program = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        if program.startswith(build + os.sep):
            try:
                os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass


def run_limited(command, cwd, env, timeout, core, build):
    """Exit status, or None on a timeout (the process group is then killed); any program of
    build still running afterwards is killed."""
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                               start_new_session=True,
                               preexec_fn=lambda: os.sched_setaffinity(0, {core}))
    try:
        status = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        status = None
    kill_programs_of(build)
    return status


def sanitized_options():
    """The sanitize preset's compiler and flags, from CMakePresets.json, at the workers' -O1: a
    fault that writes past an array or shifts too far then fails the test that reaches it, and
    what the preset turns on for its build (the loop's cursor checks) is on here too."""
    with open(os.path.join(ROOT, "CMakePresets.json")) as f:
        presets = {p["name"]: p for p in json.load(f)["configurePresets"]}
    variables = presets["sanitize"]["cacheVariables"]
    return [f"-D{name}={variables[name]}" for name in
            ("CMAKE_CXX_COMPILER", "CMAKE_CXX_FLAGS", "CMAKE_EXE_LINKER_FLAGS")]


class Worker:
    def __init__(self, number, core, folder, sanitize=False):
        self.number, self.core, self.sanitize = number, core, sanitize
        self.tree = os.path.join(folder, f"tree{number}")
        self.build = os.path.join(folder, f"build{number}")
        self.edited = None  # the path, relative to the tree, of the file now mutated

    def setup(self):
        # The files git tracks, or would, as they are now in the working tree.
        files = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                               cwd=ROOT, check=True, capture_output=True, text=True).stdout
        for name in files.splitlines():
            if os.path.isfile(os.path.join(ROOT, name)):
                os.makedirs(os.path.dirname(os.path.join(self.tree, name)), exist_ok=True)
                shutil.copy2(os.path.join(ROOT, name), os.path.join(self.tree, name))
        pin = ["taskset", "-c", str(self.core)]
        subprocess.run(pin + ["cmake", "-S", self.tree, "-B", self.build, "-G", "Unix Makefiles",
                              "-DCMAKE_BUILD_TYPE=Mutation", "-DCMAKE_CXX_FLAGS_MUTATION=-O1 -DNDEBUG",
                              "-DBUILD_TESTING=ON", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"]
                       + (sanitized_options() if self.sanitize else []),
                       check=True, stdout=subprocess.DEVNULL)
        # Everything once: the tests' commands are known once their programs exist.
        subprocess.run(pin + ["cmake", "--build", self.build, "-j1"], check=True,
                       stdout=subprocess.DEVNULL)
        listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=self.build, check=True,
                                 capture_output=True, text=True).stdout
        self.tests = []
        for test in json.loads(listing)["tests"]:
            properties = {p["name"]: p["value"] for p in test.get("properties", [])}
            env = dict(os.environ)
            for assignment in properties.get("ENVIRONMENT", []):
                name, _, value = assignment.partition("=")
                env[name] = value
            self.tests.append({"name": test["name"], "command": test["command"],
                               "cwd": properties.get("WORKING_DIRECTORY", self.build),
                               "env": env})
        # The program and the fault library, which the tests in Python run, come first: a mutant
        # that those tests kill needs none of the unit tests built. Then the tests' own programs.
        for test in self.tests:
            test["own_program"] = not os.path.basename(test["command"][0]).startswith("python")
        self.program_targets = ["media-testes", "io_faults"]
        self.test_targets = sorted({os.path.basename(t["command"][0]) for t in self.tests
                                    if t["own_program"]})
        if not self.make(self.program_targets + self.test_targets):
            raise RuntimeError(f"worker {self.number}: the unchanged tree does not build")
        self.hashes = object_hashes(self.build)
        with open(os.path.join(self.build, "compile_commands.json")) as f:
            self.compiled = {os.path.relpath(c["file"], self.tree) for c in json.load(f)}

    def make(self, targets):
        return subprocess.run(["taskset", "-c", str(self.core), "cmake", "--build", self.build,
                               "-j1", "--target"] + targets, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def baseline(self):
        """Each test's time and exit status on the unchanged build."""
        results = {}
        for test in self.tests:
            began = time.monotonic()
            status = run_limited(test["command"], test["cwd"], test["env"], 600, self.core,
                                 self.build)
            results[test["name"]] = (time.monotonic() - began, status)
        return results

    def write(self, relative, text):
        with open(os.path.join(self.tree, relative), "w") as f:
            f.write(text)

    def verdict(self, mutant, mutated_text, originals, tests, expected, timeouts):
        if self.edited and self.edited != mutant.path:
            self.write(self.edited, originals[self.edited])
        self.write(mutant.path, mutated_text)
        self.edited = mutant.path
        if not self.make(self.program_targets):
            return "not built", None
        program_objects = os.path.join(self.build, "CMakeFiles")
        same_program = object_hashes(program_objects) == {
            path: h for path, h in self.hashes.items() if path.startswith(program_objects)}
        if same_program and mutant.path.endswith(".cpp"):
            return "equivalent (same objects)", None
        built_all = False
        for test in tests:
            if test["own_program"] and not built_all:
                if not self.make(self.test_targets):
                    return "not built", None
                if object_hashes(self.build) == self.hashes:
                    return "equivalent (same objects)", None
                built_all = True
            status = run_limited(test["command"], test["cwd"], test["env"], timeouts[test["name"]],
                                 self.core, self.build)
            if status is None:
                return "killed", test["name"] + " (timeout)"
            if status != expected[test["name"]]:
                return "killed", test["name"]
        return "survived", None


# ---------------------------------------------------------------------------------------------


def parse_target(argument):
    path, _, lines = argument.partition(":")
    path = os.path.relpath(os.path.abspath(path), ROOT) if os.path.exists(path) else path
    if not os.path.exists(os.path.join(ROOT, path)):
        sys.exit(f"no such file: {path}")
    if lines:
        first, _, last = lines.partition("-")
        return path, (int(first), int(last or first))
    return path, None


def run_pass(to_run, cores, folder, sanitize, originals, rechecked, began):
    """Each mutant's outcome, by workers on the given cores; and the mutants left out."""
    jobs = len(cores)
    workers = [Worker(k, cores[k], folder, sanitize) for k in range(jobs)]
    built_as = "clang++ with AddressSanitizer and UBSan" if sanitize else "the system compiler"
    print(f"built by {built_as}; {jobs} workers on cores "
          f"{','.join(str(w.core) for w in workers)}, in {folder}", flush=True)
    threads = [threading.Thread(target=w.setup) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if any(not hasattr(w, "hashes") for w in workers):
        sys.exit("a worker could not build the unchanged tree")
    baselines = [None] * jobs

    def measure(k):
        baselines[k] = workers[k].baseline()

    threads = [threading.Thread(target=measure, args=(k,)) for k in range(jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    names = [t["name"] for t in workers[0].tests]
    seconds = {n: max(b[n][0] for b in baselines) for n in names}
    expected = {n: baselines[0][n][1] for n in names}
    for n in names:
        if any(b[n][1] != expected[n] for b in baselines) or expected[n] is None:
            sys.exit(f"{n} gives different results on the unchanged build")
        if expected[n] != 0:
            print(f"note: {n} exits with {expected[n]} on the unchanged build (a skip)")
    timeouts = {n: 5 * seconds[n] + 5 for n in names}
    own = {t["name"]: t["own_program"] for t in workers[0].tests}
    order = sorted(names, key=lambda n: (own[n], seconds[n]))
    print(f"set up in {time.monotonic() - began:.0f} s; the tests, fastest first: " +
          ", ".join(f"{n} {seconds[n]:.2f} s" for n in order), flush=True)

    skipped = [m for m in to_run if m.path.endswith(".cpp") and m.path not in workers[0].compiled]
    for path in sorted({m.path for m in skipped}):
        print(f"note: {path} is not built on this platform: its mutants are left out")
    to_run = [m for m in to_run if m not in skipped]

    work = queue.Queue()
    for m in to_run:  # by file, so that each worker rebuilds for one file at a time
        work.put(m)
    results, lock, spent = [], threading.Lock(), {}

    def serve(worker):
        tests = sorted(worker.tests, key=lambda t: (t["own_program"], seconds[t["name"]]))
        while True:
            try:
                m = work.get_nowait()
            except queue.Empty:
                return
            started = time.monotonic()
            outcome, by = worker.verdict(m, m.apply(originals[m.path]), originals, tests,
                                         expected, timeouts)
            line = m.line(originals[m.path])
            if m in rechecked and outcome == "survived":
                outcome = "listed, survived"
            with lock:
                results.append((m, outcome, by))
                spent[m.path] = spent.get(m.path, 0) + time.monotonic() - started
                if m in rechecked and outcome == "killed":
                    print(f"KILLED, though listed as equivalent, by {by}: {m.path}:{line}:\n"
                          f"{m.entry()}", flush=True)
                if outcome == "survived":
                    print(f"SURVIVED {m.path}:{line}: ({m.operator})\n{m.entry()}", flush=True)
                done = len(results)
                if done % 50 == 0:
                    print(f"  {done} of {len(to_run)} done, {time.monotonic() - began:.0f} s",
                          flush=True)

    threads = [threading.Thread(target=serve, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results, skipped, spent



def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("targets", nargs="*", help="FILE or FILE:FIRST-LAST (lines)")
    parser.add_argument("--jobs", type=int, help="workers, one a core (default: the cores given)")
    parser.add_argument("--list", action="store_true", help="list the mutants, build nothing")
    parser.add_argument("--sanitize", action="store_true",
                        help="build with clang++ under AddressSanitizer and UBSan, as the sanitize preset")
    parser.add_argument("--recheck", action="store_true",
                        help="run the mutants listed as equivalent too, to see whether a test kills them")
    parser.add_argument("--stale", action="store_true",
                        help="name the entries of the list that match no mutant, build nothing")
    parser.add_argument("--no-sanitized-retry", action="store_true",
                        help="do not try the survivors again under the sanitizers")
    parser.add_argument("--folder", help="for the workers' trees and builds (default: a temporary one)")
    args = parser.parse_args()
    began = time.monotonic()

    cores = sorted(os.sched_getaffinity(0))
    jobs = min(args.jobs or len(cores), len(cores))
    if args.targets:
        targets = [parse_target(a) for a in args.targets]
    else:
        targets = [(os.path.join("src", name), None)
                   for name in sorted(os.listdir(os.path.join(ROOT, "src")))
                   if name.endswith((".cpp", ".hpp"))]
    enums = enumerators(os.path.join(ROOT, "src", n) for n in os.listdir(os.path.join(ROOT, "src"))
                        if n.endswith(".hpp"))
    originals, mutants, every_key = {}, [], set()
    for path, lines in targets:
        with open(os.path.join(ROOT, path)) as f:
            originals[path] = f.read()
        for m in mutants_of(path, originals[path], enums):
            every_key.add(m.key)
            if lines is None or lines[0] <= m.line(originals[path]) <= lines[1]:
                mutants.append(m)

    if args.list:
        for m in mutants:
            print(f"{m.path}:{m.line(originals[m.path])}: {m.operator}\n{m.entry()}")
        print(f"{len(mutants)} mutants")
        return 0

    equivalents = read_equivalents(EQUIVALENT_FILE)
    # An entry that matches no mutant of its file: the code it spoke of has changed.
    stale = sorted((key for key in equivalents if key not in every_key and
                    (key[0] in originals or (not args.targets and
                                             not os.path.exists(os.path.join(ROOT, key[0]))))),
                   key=lambda key: equivalents[key][1])
    if args.stale:
        with open(EQUIVALENT_FILE) as f:
            written = f.read().split("\n")
        for key in stale:
            number = equivalents[key][1]
            print(f"{os.path.relpath(EQUIVALENT_FILE)}:{number}: no such mutant:\n" +
                  "\n".join(written[number - 1:number + 1]))
        print(f"{len(stale)} of the {len(equivalents)} entries match no mutant of "
              + ("src/" if not args.targets else ", ".join(sorted(originals))))
        return 1 if stale else 0

    listed, to_run, rechecked = [], [], set()
    for m in mutants:
        if m.key not in equivalents:
            to_run.append(m)
        elif args.recheck:
            to_run.append(m)
            rechecked.add(m)
        else:
            listed.append(m)

    folder = args.folder or tempfile.mkdtemp(prefix="mutate-")
    os.makedirs(folder, exist_ok=True)
    print(f"{len(mutants)} mutants of {len(targets)} files "
          f"({len(listed) + len(rechecked)} listed as equivalent)", flush=True)
    if stale:
        print(f"note: {len(stale)} entries of the list match no mutant of these files "
              f"(--stale names them)", flush=True)
    results, skipped, spent = run_pass(to_run, cores[:jobs], os.path.join(folder, "plain"),
                                       args.sanitize, originals, rechecked, began)
    # A fault that writes out of bounds or shifts too far may pass the plain build's tests:
    # the survivors are tried again under the sanitizers.
    survivors = [m for m, outcome, _ in results if outcome == "survived"]
    if survivors and not args.sanitize and not args.no_sanitized_retry:
        print(f"\n{len(survivors)} survivors, tried again under the sanitizers:", flush=True)
        again, _, _ = run_pass(survivors, cores[:jobs], os.path.join(folder, "sanitized"), True,
                               originals, set(), began)
        verdicts = {id(m): outcome for m, outcome, _ in again}
        results = [(m, "killed under the sanitizers"
                    if outcome == "survived" and verdicts[id(m)] == "killed" else outcome, by)
                   for m, outcome, by in results]

    same = [m for m, outcome, _ in results if outcome == "equivalent (same objects)"]
    if same:
        print("\nEquivalent by their object files (byte-identical to the unchanged build's):")
        for m in sorted(same, key=lambda m: (m.path, m.start)):
            print(f"{m.path}:{m.line(originals[m.path])}:\n{m.entry()}")
    for m, outcome, by in sorted(results, key=lambda r: (r[0].path, r[0].start)):
        if outcome == "killed under the sanitizers":
            print(f"killed under the sanitizers: {m.path}:{m.line(originals[m.path])}:\n"
                  f"{m.entry()}")
    survivors = sorted((m for m, outcome, _ in results if outcome == "survived"),
                       key=lambda m: (m.path, m.start))
    if survivors:
        print("\nSurvivors (file:line and operator, then the mutant as the list writes it):")
        for m in survivors:
            print(f"{m.path}:{m.line(originals[m.path])}: ({m.operator})\n{m.entry()}")

    def summary(paths):
        picked = [(m, outcome) for m, outcome, _ in results if m.path in paths]
        counts = {}
        for _, outcome in picked:
            counts[outcome] = counts.get(outcome, 0) + 1
        generated = sum(m.path in paths for m in mutants)
        equivalent = sum(m.path in paths for m in listed) + \
            sum(m.path in paths for m in rechecked)
        left_out = sum(m.path in paths for m in skipped)
        again = f" ({sum(m.path in paths for m in rechecked)} of them rechecked: " \
            f"{counts.get('listed, survived', 0)} survived)" if args.recheck else ""
        built = len(picked) - counts.get("not built", 0)
        return (f"{generated} generated, {left_out} left out (not built on this platform), "
                f"{equivalent} listed as equivalent{again}, {counts.get('not built', 0)} not "
                f"built, {built} built: {counts.get('killed', 0)} killed, "
                f"{counts.get('killed under the sanitizers', 0)} killed under the sanitizers, "
                f"{counts.get('equivalent (same objects)', 0)} equivalent by their objects, "
                f"{counts.get('survived', 0)} surviving")

    if len(originals) > 1:
        print("\nBy file (the seconds its mutants took, summed over the workers):")
        for path in sorted(p for p in originals if any(m.path == p for m in mutants)):
            print(f"  {path}: {summary({path})}; {spent.get(path, 0):.0f} s")
    print(f"\n{summary(set(originals))}; {time.monotonic() - began:.0f} s on {jobs} cores"
          + (", under the sanitizers" if args.sanitize else ""))
    if not args.folder:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
