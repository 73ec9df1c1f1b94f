"""Runs what the README and the documents in doc/ show: a session, whose lines marked "> " are
what is typed and the rest what the program writes, and each example that pipes printf into
the program, whose output follows it in the same block. With --man, the session of each man
page as a reader sees it, rendered by man (man-db) and by mandoc, whichever are installed;
there, as man-db squeezes empty lines, each line the program writes follows a bar, "| ".
With --text, the session of each plain text (the Windows READMEs), written as in the README.

In every document, each example of a reading stated in its prose is run too, in English or in
Portuguese: "from 7,5 it reads 7 and leaves ,5" (as a value, 7,5 gives what "7 ,5" gives, 7 is
read whole and 7 and ,5 make 7,5), "1.0 and +1 count as 1", "1e-45 is an option other than 1
and 0", "0x10 is the option 0" (as an option, each gives what the option named gives) and
"16777216, 1 and 1 give 5592406.00" (a calculation of those marks writes that mean).

usage: readme_test.py PROGRAM [--crlf] README [DOCUMENT...]
       readme_test.py PROGRAM [--crlf] --man MAN_PAGE...
       readme_test.py PROGRAM [--crlf] --text TEXT...
"""
import argparse
import functools
import os
import re
import shutil
import subprocess
import sys

import launch
import model

parser = argparse.ArgumentParser()
parser.add_argument("program")
parser.add_argument("--crlf", action="store_true", help="the platform's line end is CR LF")
kind = parser.add_mutually_exclusive_group()
kind.add_argument("--man", action="store_true", help="the documents are man pages")
kind.add_argument("--text", action="store_true", help="the documents are plain texts")
parser.add_argument("documents", nargs="+")
args = parser.parse_args()

PRINTF = re.compile(r"^\$ printf '([^']*)' \| \S*media-testes$")


def code_blocks(text):
    """(the heading above it, its lines) for each fenced block."""
    heading, block, blocks = "", None, []
    for line in text.splitlines():
        if block is None and line.startswith("#"):
            heading = line.lstrip("# ")
        elif line.startswith("```"):
            if block is None:
                block = []
            else:
                blocks.append((heading, block))
                block = None
        elif block is not None:
            block.append(line)
    return blocks


# Each renderer's command, and the environment that gives a terminal's page.
RENDERERS = {"man": ["man", "-P", "cat", "-l"], "mandoc": ["mandoc", "-Tutf8"]}
RENDER_ENV = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
BANNER, FAREWELL = "calcular media testes", "obrigado volte sempre"


def rendered(renderer, path):
    """The page as the renderer shows it, its bold and underlining undone."""
    done = subprocess.run(RENDERERS[renderer] + [path], capture_output=True, env=RENDER_ENV,
                          check=True)
    return re.sub(r".\x08", "", done.stdout.decode())


def shown_session(text):
    """The lines of the session shown in a text, from the banner to the farewell, without the
    indentation they share."""
    lines = text.splitlines()
    marks = r"^\s*(\| )?"
    first = next((i for i, line in enumerate(lines) if re.sub(marks, "", line) == BANNER), None)
    if first is None:
        return None
    last = next((i for i in range(first, len(lines)) if re.sub(marks, "", lines[i]) == FAREWELL),
                None)
    if last is None:
        return None
    block = [line.rstrip() for line in lines[first:last + 1]]
    indent = min(len(line) - len(line.lstrip()) for line in block if line)
    return [line[indent:] for line in block]


def session(lines):
    """(input, expected output) of a session shown with the typed lines marked "> ", and
    where any line starts with a bar, each written line after "| " (an empty one "|")."""
    typed = "".join(line[2:] + "\n" for line in lines if line.startswith("> "))
    shown = [line for line in lines if not line.startswith(">")]
    if any(line.startswith("|") for line in lines):
        if any(not re.match(r"\|( |$)", line) for line in shown):
            return typed, None
        shown = [line[2:] for line in shown]
    return typed, "\n".join(shown) + "\n"


# A reply named in prose: in backticks, or a word without the punctuation that ends its clause.
REPLY = r"`[^`]+`|[^\s`]+?"
CLAUSE_END = r"[.,;:)\"»]*(?=\s|$)"
LIST_ITEM = r"`?[^\s,;:()`\"«»]+`?"
LISTED = rf"{LIST_ITEM}(?:(?:, and |, | and | e ){LIST_ITEM})*"
READS = re.compile(rf"(?:\b(?:from|de) )?({REPLY}) (?:it reads|reads|é lido|lê) ({REPLY}) "
                   rf"(?:and leaves|e fica|e deixa) ({REPLY}){CLAUSE_END}")
ASIDE = r"(?:, [^,]+,)?"  # "1e-45, a subnormal, is ..."
COUNTS = re.compile(rf"({LISTED}){ASIDE} (?:all )?(?:counts?|contam?) (?:as|como) (0|1)"
                    rf"{CLAUSE_END}")
OTHER = re.compile(rf"({LIST_ITEM}){ASIDE} (?:is an option other than 1 and 0|"
                   rf"é uma opção diferente de 1 e de 0)")
NAMED = re.compile(rf"({LIST_ITEM}) (?:is the option|é a opção) (0|1){CLAUSE_END}")
GIVE = re.compile(rf"({LIST_ITEM}), ({LIST_ITEM}) (?:and|e) ({LIST_ITEM}) (?:give|dão) "
                  rf"(\d+\.\d\d){CLAUSE_END}")


def bare(reply):
    return reply.strip("`")


@functools.cache  # the same inputs recur: each renderer's view states the same examples
def output(typed):
    """What the program writes for the input, its line ends made LF, and its exit status."""
    done = launch.run([args.program], input=typed.encode(), timeout=60)
    return done.stdout.replace(b"\r\n", b"\n"), done.returncode


def first_difference(got, want):
    """(number, got line, wanted line) of the first line where two outputs differ."""
    got_lines, want_lines = got.split(b"\n"), want.split(b"\n")
    line = next((i for i, (g, w) in enumerate(zip(got_lines, want_lines)) if g != w),
                min(len(got_lines), len(want_lines)))
    return line + 1, got_lines[line:line + 1], want_lines[line:line + 1]


def same_as(typed, equivalent):
    """None if the program writes the same for both inputs and ends alike, else the first line
    that differs."""
    (got, got_status), (want, want_status) = output(typed), output(equivalent)
    if (got, got_status) == (want, want_status):
        return None
    line, got_line, want_line = first_difference(got, want)
    return (f"line {line} of the output for {typed!r} is {got_line!r}, for {equivalent!r} "
            f"{want_line!r}; exit status {got_status}, {want_status}")


def check_reading(whole, read, left):
    written, _ = output(f"1\n{read}\n8\n9\n0\n")
    if model.ERROR in written:
        return f"{read} is not read whole: the error line follows it"
    if (fault := same_as(f"1\n{whole}\n8\n9\n0\n", f"1\n{read} {left}\n8\n9\n0\n")):
        return fault
    return None if read + left == whole else f"{read} and {left} do not make {whole}"


def check_option(reply, option):
    return same_as(f"{reply}\n7\n8\n9\n0\n", f"{option}\n7\n8\n9\n0\n")


def check_mean(marks, mean):
    written, _ = output("1\n" + "\n".join(marks) + "\n0\n")
    if model.HEADING + mean.encode() + b"\n" not in written or model.ERROR in written:
        return f"the marks {', '.join(marks)} give {written!r}"
    return None


def stated_readings(name, text):
    """(name, check) for each example of a reading the text's prose states; check() gives None
    or what the program did instead."""
    joined = " ".join(text.split())
    found = []

    def stated(match, check, reply=None):
        phrase = match[0].rstrip('.,;:)"»')
        found.append((f"{name}: {reply} in {phrase!r}" if reply else f"{name}: {phrase!r}", check))

    for match in READS.finditer(joined):
        whole, read, left = map(bare, match.groups())
        stated(match, lambda w=whole, r=read, l=left: check_reading(w, r, l))
    for match in COUNTS.finditer(joined):
        for reply in map(bare, re.split(r", and |, | and | e ", match[1])):
            stated(match, lambda r=reply, o=match[2]: check_option(r, o), reply)
    for match in NAMED.finditer(joined):
        stated(match, lambda r=bare(match[1]), o=match[2]: check_option(r, o))
    for match in OTHER.finditer(joined):
        stated(match, lambda r=bare(match[1]): check_option(r, 2))
    for match in GIVE.finditer(joined):
        marks = list(map(bare, match.groups()[:3]))
        stated(match, lambda m=marks, v=match[4]: check_mean(m, v))
    return found


def prose(text):
    """A Markdown text without its fenced and indented blocks."""
    kept, fenced = [], False
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and not line.startswith("    "):
            kept.append(line)
    return "\n".join(kept)


def readme_examples(path, text):
    """(name, input, expected output) for a Markdown document's session and each printf
    example."""
    found = []
    for heading, lines in code_blocks(text):
        if heading == "A session":
            found.append((f"{path}: the session", *session(lines)))
        elif lines and (match := PRINTF.match(lines[0])):
            found.append((f"{path}: {lines[0]}", match[1].replace("\\n", "\n"),
                          "\n".join(lines[1:]) + "\n"))
    return found


def views(path):
    """(name, text) for each view of the document: for a man page, one for each renderer
    installed."""
    if args.man:
        return [(f"{path} as {renderer} shows it", rendered(renderer, path))
                for renderer in RENDERERS if shutil.which(RENDERERS[renderer][0])]
    with open(path, encoding="utf-8-sig") as document:
        return [(path, document.read())]


def examples(path):
    """(name, input, expected output) for each session and printf example the document
    shows."""
    if not args.man and not args.text:
        return readme_examples(*views(path)[0])
    found = []
    for name, text in views(path):
        lines = shown_session(text)
        found.append((name, *session(lines)) if lines else (name, None, None))
    return found


def readings(path):
    """(name, check) for each example of a reading the document's prose states; a man page and
    the README must state some."""
    found, missing = [], []
    for name, text in views(path):
        stated = stated_readings(name, text if args.man or args.text else prose(text))
        if not stated and (args.man or path == args.documents[0] and not args.text):
            missing.append(name)
        found += stated
    return found, missing


def main():
    cases = [case for path in args.documents for case in examples(path)]
    if args.man and not cases:
        print("neither man nor mandoc is installed: no man page rendered")
        return 77
    missing = 0
    if not args.man and not args.text and (
            not any(name == f"{args.documents[0]}: the session" for name, _, _ in cases)
            or len(cases) < 2):
        print("FAIL: the README's session or its printf examples were not found")
        missing = 1
    failures = 0
    for name, typed, shown in cases:
        if shown is None:
            print(f"FAIL {name}: no session from {BANNER!r} to {FAREWELL!r}, each line marked")
            failures += 1
            continue
        done = launch.run([args.program], input=typed.encode(), timeout=60)
        want = model.with_line_ends(shown.encode(), args.crlf)
        if done.stdout != want or done.returncode != 0:
            failures += 1
            line, got_line, want_line = first_difference(done.stdout, want)
            print(f"FAIL {name}: line {line} of the output is {got_line!r}, the document shows "
                  f"{want_line!r}; exit status {done.returncode}")
        else:
            print(f"ok {name}")
    stated = []
    for path in args.documents:
        found, silent = readings(path)
        stated += found
        for name in silent:
            print(f"FAIL {name}: states no example of how a reply is read")
            missing = 1
    for name, check in stated:
        if (fault := check()) is None:
            print(f"ok {name}")
        else:
            print(f"FAIL {name}: {fault}")
            failures += 1
    print(f"{len(cases) + len(stated) - failures} passed, {failures} failed")
    return 1 if failures or missing else 0


if __name__ == "__main__":
    sys.exit(main())
