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
arguments are left alone.

Each worker has a copy of the source tree and a build folder of its own, configured once
(Release flags without link-time optimization: -O1), pinned to one core. A mutant is built
there; one that does not compile is "not built". One whose object files are all byte-identical
to the unchanged build's is "equivalent (same objects)", without running anything. Any other
runs the tests, the fastest first, each with a timeout, up to the first that fails (a hang is
killed and counts as killed). A mutant no test kills survives, and is printed as file:line
with the line before and after the edit.

tests/mutate_equivalent.txt lists mutants shown equivalent, each with its reason: those are
counted as equivalent and not built. Each entry is three lines, the first two as the tool
prints a survivor:
  src/FILE: the lines of the edit, before it
    -> the same lines after it
    why: the reason
keyed by the text, not the line number, so that it holds across line shifts.

--sanitize builds as the sanitize preset does (clang++, AddressSanitizer and UBSan, stopping at
the first report), so that a fault that writes out of bounds or shifts too far is killed by the
test that reaches it; --recheck runs the mutants listed as equivalent as well, and names any
that a test kills.

usage: tests/mutate.py [--jobs N] [--sanitize] [--recheck] [--list] [FILE[:FIRST-LAST] ...]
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
# Mutants


class Mutant:
    def __init__(self, path, start, end, replacement, operator):
        self.path, self.start, self.end = path, start, end
        self.replacement, self.operator = replacement, operator

    def apply(self, text):
        return text[:self.start] + self.replacement + text[self.end:]

    def describe(self, text):
        """The line number, and the lines the edit touches before and after it."""
        first = text.rfind("\n", 0, self.start) + 1
        last = text.find("\n", self.end)
        last = len(text) if last < 0 else last
        before = " ".join(text[first:last].split())
        after = " ".join((text[first:self.start] + self.replacement + text[self.end:last]).split())
        # Lines alike elsewhere in the file (white space aside) are told apart by their order.
        lines = [" ".join(line.split()) for line in text.split("\n")]
        number, span = text.count("\n", 0, first), text.count("\n", first, last) + 1
        alike = [k for k in range(len(lines) - span + 1)
                 if " ".join(lines[k:k + span]) == before] if before else []
        if len(alike) > 1:
            mark = f"  [{alike.index(number) + 1} of {len(alike)} alike]"
            before, after = before + mark, after + mark
        return text.count("\n", 0, self.start) + 1, before, after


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
    protected = protected_ranges(tokens, match)
    found = []

    def allowed(first, last=None):
        last = first if last is None else last
        return not any(a <= first <= b or a <= last <= b for a, b in protected)

    def add(first, last, replacement, operator):
        if allowed(first, last):
            found.append(Mutant(path, tokens[first].start, tokens[last].end, replacement,
                                operator))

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
    found.sort(key=lambda m: (m.start, m.end, m.replacement))
    unique, seen = [], set()
    for m in found:
        if (m.start, m.end, m.replacement) not in seen:
            seen.add((m.start, m.end, m.replacement))
            unique.append(m)
    return unique


# ---------------------------------------------------------------------------------------------
# The list of equivalent mutants


def read_equivalents(path):
    entries = {}
    if not os.path.exists(path):
        return entries
    with open(path) as f:
        lines = [line.rstrip("\n") for line in f if not line.startswith("#")]
    k = 0
    while k < len(lines):
        if not lines[k].strip():
            k += 1
            continue
        head = re.fullmatch(r"(\S+?): (.*)", lines[k])
        after = re.fullmatch(r"\s+-> (.*)", lines[k + 1]) if k + 1 < len(lines) else None
        why = re.fullmatch(r"\s+why: (.*)", lines[k + 2]) if k + 2 < len(lines) else None
        if not (head and after and why):
            sys.exit(f"{path}: entry at {lines[k]!r}: expected FILE: BEFORE, -> AFTER, why: ...")
        entries[(head.group(1), " ".join(head.group(2).split()),
                 " ".join(after.group(1).split()))] = why.group(1)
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


def run_limited(command, cwd, env, timeout, core):
    """Exit status, or None on a timeout (the process group is then killed)."""
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                               start_new_session=True,
                               preexec_fn=lambda: os.sched_setaffinity(0, {core}))
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        return None


# The sanitize preset's compiler and flags (CMakePresets.json), at the workers' -O1: a fault
# that writes past an array or shifts too far then fails the test that reaches it.
SANITIZED = ["-DCMAKE_CXX_COMPILER=clang++",
             "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all "
             "-fno-omit-frame-pointer",
             "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"]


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
                       + (SANITIZED if self.sanitize else []),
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
            status = run_limited(test["command"], test["cwd"], test["env"], 600, self.core)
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
                                 self.core)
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
    results, lock = [], threading.Lock()

    def serve(worker):
        tests = sorted(worker.tests, key=lambda t: (t["own_program"], seconds[t["name"]]))
        while True:
            try:
                m = work.get_nowait()
            except queue.Empty:
                return
            outcome, by = worker.verdict(m, m.apply(originals[m.path]), originals, tests,
                                         expected, timeouts)
            line, before, after = m.describe(originals[m.path])
            if m in rechecked and outcome == "survived":
                outcome = "listed, survived"
            with lock:
                results.append((m, outcome, by))
                if m in rechecked and outcome == "killed":
                    print(f"KILLED, though listed as equivalent, by {by}: {m.path}:{line}:\n"
                          f"{m.path}: {before}\n  -> {after}", flush=True)
                if outcome == "survived":
                    print(f"SURVIVED {m.path}:{line}: ({m.operator})\n"
                          f"{m.path}: {before}\n  -> {after}", flush=True)
                done = len(results)
                if done % 50 == 0:
                    print(f"  {done} of {len(to_run)} done, {time.monotonic() - began:.0f} s",
                          flush=True)

    threads = [threading.Thread(target=serve, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results, skipped



def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("targets", nargs="*", help="FILE or FILE:FIRST-LAST (lines)")
    parser.add_argument("--jobs", type=int, help="workers, one a core (default: the cores given)")
    parser.add_argument("--list", action="store_true", help="list the mutants, build nothing")
    parser.add_argument("--sanitize", action="store_true",
                        help="build with clang++ under AddressSanitizer and UBSan, as the sanitize preset")
    parser.add_argument("--recheck", action="store_true",
                        help="run the mutants listed as equivalent too, to see whether a test kills them")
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
    originals, mutants = {}, []
    for path, lines in targets:
        with open(os.path.join(ROOT, path)) as f:
            originals[path] = f.read()
        for m in mutants_of(path, originals[path], enums):
            line = originals[path].count("\n", 0, m.start) + 1
            if lines is None or lines[0] <= line <= lines[1]:
                mutants.append(m)

    if args.list:
        for m in mutants:
            line, before, after = m.describe(originals[m.path])
            print(f"{m.path}:{line}: {m.operator}\n  {before}\n  -> {after}")
        print(f"{len(mutants)} mutants")
        return

    equivalents = read_equivalents(EQUIVALENT_FILE)
    listed, to_run, rechecked = [], [], set()
    for m in mutants:
        line, before, after = m.describe(originals[m.path])
        if (m.path, " ".join(before.split()), " ".join(after.split())) not in equivalents:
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
    results, skipped = run_pass(to_run, cores[:jobs], os.path.join(folder, "plain"),
                                args.sanitize, originals, rechecked, began)
    # A fault that writes out of bounds or shifts too far may pass the plain build's tests:
    # the survivors are tried again under the sanitizers.
    survivors = [m for m, outcome, _ in results if outcome == "survived"]
    if survivors and not args.sanitize and not args.no_sanitized_retry:
        print(f"\n{len(survivors)} survivors, tried again under the sanitizers:", flush=True)
        again, _ = run_pass(survivors, cores[:jobs], os.path.join(folder, "sanitized"), True,
                            originals, set(), began)
        verdicts = {id(m): outcome for m, outcome, _ in again}
        results = [(m, "killed under the sanitizers"
                    if outcome == "survived" and verdicts[id(m)] == "killed" else outcome, by)
                   for m, outcome, by in results]

    counts = {}
    for _, outcome, _ in results:
        counts[outcome] = counts.get(outcome, 0) + 1
    same = [m for m, outcome, _ in results if outcome == "equivalent (same objects)"]
    if same:
        print("\nEquivalent by their object files (byte-identical to the unchanged build's):")
        for m in sorted(same, key=lambda m: (m.path, m.start)):
            line, before, after = m.describe(originals[m.path])
            print(f"  {m.path}:{line}: {before}\n    -> {after}")
    for m, outcome, by in sorted(results, key=lambda r: (r[0].path, r[0].start)):
        if outcome == "killed under the sanitizers":
            line, before, after = m.describe(originals[m.path])
            print(f"killed under the sanitizers: {m.path}:{line}: {before}\n    -> {after}")
    survivors = sorted((m for m, outcome, _ in results if outcome == "survived"),
                       key=lambda m: (m.path, m.start))
    if survivors:
        print("\nSurvivors (file:line, operator, the line before and after the edit):")
        for m in survivors:
            line, before, after = m.describe(originals[m.path])
            print(f"{m.path}:{line}: ({m.operator})\n{m.path}: {before}\n  -> {after}")
    built = len(results) - counts.get("not built", 0)
    again = f" ({len(rechecked)} of them rechecked: {counts.get('listed, survived', 0)} " \
        f"survived)" if args.recheck else ""
    print(f"\n{len(mutants)} generated, {len(skipped)} left out (not built on this platform), "
          f"{len(listed) + len(rechecked)} listed as equivalent{again}, "
          f"{counts.get('not built', 0)} not built, "
          f"{built} built: {counts.get('killed', 0)} killed, "
          f"{counts.get('killed under the sanitizers', 0)} killed under the sanitizers, "
          f"{counts.get('equivalent (same objects)', 0)} equivalent by their objects, "
          f"{counts.get('survived', 0)} surviving; {time.monotonic() - began:.0f} s on {jobs} "
          f"cores" + (", under the sanitizers" if args.sanitize else ""))
    if not args.folder:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
