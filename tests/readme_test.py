"""Runs what the README shows: its session, whose lines marked "> " are what is typed and the
rest what the program writes, and each example that pipes printf into the program, whose
output follows it in the same block. With --man, the session of the man page's EXAMPLES.

usage: readme_test.py PROGRAM [--crlf] README
       readme_test.py PROGRAM [--crlf] --man MAN_PAGE
"""
import argparse
import re
import sys

import launch
import model

parser = argparse.ArgumentParser()
parser.add_argument("program")
parser.add_argument("--crlf", action="store_true", help="the platform's line end is CR LF")
parser.add_argument("--man", action="store_true", help="the document is the man page")
parser.add_argument("document")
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


# What roff writes for the characters the man page's session holds.
ROFF_ESCAPES = {"\\&": "", "\\e": "\\", "\\-": "-"}


def man_page_blocks(text):
    """(the section it stands in, its lines) for each no-fill block, roff's escapes undone."""
    section, block, blocks = "", None, []
    for line in text.splitlines():
        if block is None and line.startswith(".SH "):
            section = line[4:].strip('"')
        elif line == ".nf":
            block = []
        elif line == ".fi" and block is not None:
            blocks.append((section, block))
            block = None
        elif block is not None:
            block.append(re.sub(r"\\[&e-]", lambda escape: ROFF_ESCAPES[escape[0]], line))
    return blocks


def session(lines):
    """(input, expected output) of a session shown with the typed lines marked "> "."""
    typed = "".join(line[2:] + "\n" for line in lines if line.startswith("> "))
    shown = [line for line in lines if not line.startswith(">")]
    return typed, "\n".join(shown) + "\n"


def examples(text):
    """(name, input, expected output) for the session and each printf example."""
    if args.man:
        return [("the man page's session", *session(lines))
                for section, lines in man_page_blocks(text) if section == "EXAMPLES"]
    found = []
    for heading, lines in code_blocks(text):
        if heading == "A session":
            found.append(("the session", *session(lines)))
        elif lines and (match := PRINTF.match(lines[0])):
            found.append((lines[0], match[1].replace("\\n", "\n"), "\n".join(lines[1:]) + "\n"))
    return found


def main():
    with open(args.document, encoding="utf-8") as document:
        cases = examples(document.read())
    missing = 0
    if args.man and len(cases) != 1:
        print(f"FAIL: {len(cases)} sessions found in the man page's EXAMPLES, not one")
        missing = 1
    elif not args.man and (not any(name == "the session" for name, _, _ in cases)
                           or len(cases) < 2):
        print("FAIL: the README's session or its printf examples were not found")
        missing = 1
    failures = 0
    for name, typed, shown in cases:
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
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures or missing else 0

if __name__ == "__main__":
    sys.exit(main())
