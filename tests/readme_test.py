"""Runs what the README and the documents in doc/ show: a session, whose lines marked "> " are
what is typed and the rest what the program writes, and each example that pipes printf into
the program, whose output follows it in the same block. With --man, the session of each man page as a reader
sees it, rendered by man (man-db) and by mandoc, whichever are installed; there, as man-db
squeezes empty lines, each line the program writes follows a bar, "| ". With --text, the
session of each plain text (the Windows READMEs), written as in the README.

usage: readme_test.py PROGRAM [--crlf] README [DOCUMENT...]
       readme_test.py PROGRAM [--crlf] --man MAN_PAGE...
       readme_test.py PROGRAM [--crlf] --text TEXT...
"""
import argparse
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


def readme_examples(path, text):
    """(name, input, expected output) for a Markdown document's session and each printf
    example."""
    found = []
    for heading, lines in code_blocks(text):
        if heading == "A session":
            found.append((f"{path}: the session", *session(lines)))
        elif lines and (match := PRINTF.match(lines[0])):
            found.append((f"{path}: {lines[0]}", match[1].replace("\\n", "\n"), "\n".join(lines[1:]) + "\n"))
    return found


def examples(path):
    """(name, input, expected output) for each example the document shows; for a man page,
    once for each renderer installed."""
    if args.man:
        views = [(f"{path} as {renderer} shows it", rendered(renderer, path))
                 for renderer in RENDERERS if shutil.which(RENDERERS[renderer][0])]
    else:
        with open(path, encoding="utf-8-sig") as document:
            views = [(path, document.read())]
    if not args.man and not args.text:
        return readme_examples(*views[0])
    found = []
    for name, text in views:
        lines = shown_session(text)
        found.append((name, *session(lines)) if lines else (name, None, None))
    return found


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
            got_lines, want_lines = done.stdout.split(b"\n"), want.split(b"\n")
            line = next((i for i, (g, w) in enumerate(zip(got_lines, want_lines)) if g != w),
                        min(len(got_lines), len(want_lines)))
            print(f"FAIL {name}: line {line + 1} of the output is "
                  f"{got_lines[line:line + 1]!r}, the document shows "
                  f"{want_lines[line:line + 1]!r}; exit status {done.returncode}")
        else:
            print(f"ok {name}")
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures or missing else 0


if __name__ == "__main__":
    sys.exit(main())
