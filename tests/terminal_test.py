"""Talks to the program as a person does: each answer is typed only once the output it
answers is on the screen. Runs every conversation in a pseudo-terminal or over pipes.

usage: terminal_test.py PROGRAM [--crlf] --medium terminal|pipes
"""
import argparse
import os
import select
import subprocess
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("program")
parser.add_argument("--crlf", action="store_true", help="the platform's line end is CR LF")
parser.add_argument("--medium", choices=["terminal", "pipes"], required=True)
args = parser.parse_args()
PROGRAM = args.program
PATIENCE = 5.0  # seconds for the expected output to appear

import launch
import model
from model import BANNER, ERROR, FAREWELL, HEADING, PROMPT
END = "end of input"  # Ctrl-D at a terminal, closing the pipe otherwise


def result(mean):
    return HEADING + mean + b"\n\n"


# Each: the output that appears before anything is typed, then (typed, output it brings).
CONVERSATIONS = {
    "line by line": [BANNER, (b"1\n", PROMPT), (b"7\n", PROMPT), (b"8\n", PROMPT),
                     (b"9\n", result(b"8.00")), (b"0\n", FAREWELL)],
    "answers on one line": [BANNER, (b"1 7 8 9\n", PROMPT * 3 + result(b"8.00")),
                            (b"2 2\n", ERROR * 2), (b"0\n", FAREWELL)],
    "a bad value": [BANNER, (b"1\n", PROMPT), (b"7,5\n", PROMPT + ERROR + PROMPT),
                    (b"8 9\n", PROMPT + result(b"8.00")), (b"x\n", ERROR), (b"0\n", FAREWELL)],
    "end at an option": [BANNER, (b"2\n", ERROR), (END, FAREWELL)],
    "end in a pass": [BANNER, (b"1\n", PROMPT), (b"7\n", PROMPT), (END, FAREWELL)],
}


class Terminal:
    def __init__(self):
        import pty
        import termios
        master, slave = pty.openpty()
        attributes = termios.tcgetattr(slave)
        attributes[3] &= ~termios.ECHO  # only the program's output on the screen
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        self.process = subprocess.Popen([PROGRAM], stdin=slave, stdout=slave, stderr=slave,
                                        start_new_session=True)
        os.close(slave)
        self.read_fd = self.write_fd = master

    def type(self, text):
        os.write(self.write_fd, b"\x04" if text is END else text)

    @staticmethod
    def screen(raw):
        return raw.replace(b"\r\n", b"\n")

    def close(self):
        os.close(self.read_fd)


class Pipes:
    def __init__(self):
        self.process = subprocess.Popen([PROGRAM], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.read_fd = self.process.stdout.fileno()

    def type(self, text):
        if text is END:
            self.process.stdin.close()
        else:
            self.process.stdin.write(text)
            self.process.stdin.flush()

    @staticmethod
    def screen(raw):
        return raw

    def close(self):
        self.process.stdout.close()


def talk(medium, conversation):
    """None when the program answered every line in time, else what went wrong."""
    return launch.retried(lambda: converse(medium, conversation))[3]


def converse(medium, conversation):
    """(the screen, b"", exit status or None, what went wrong or None) of one conversation;
    standard error is not kept apart from the screen."""
    session = medium()
    raw, expected, problem = b"", b"", None
    try:
        for step in conversation:
            typed, output = (None, step) if isinstance(step, bytes) else step
            if typed is not None:
                session.type(typed)
            expected += model.with_line_ends(output, args.crlf)
            deadline = time.monotonic() + PATIENCE
            while len(session.screen(raw)) < len(expected) and time.monotonic() < deadline:
                ready, _, _ = select.select([session.read_fd], [], [], 0.05)
                if ready:
                    try:
                        chunk = os.read(session.read_fd, 4096)
                    except OSError:  # the terminal is gone with the program
                        chunk = b""
                    if not chunk:
                        break
                    raw += chunk
            screen = session.screen(raw)
            if screen != expected:
                problem = (f"after typing {typed!r}, waited {PATIENCE} s: the screen shows "
                           f"{screen[-60:]!r}, expected it to end with {expected[-60:]!r}")
                break
        try:
            status = session.process.wait(timeout=PATIENCE if problem is None else 1)
        except subprocess.TimeoutExpired:
            status = None
        if problem is None and status != 0:
            problem = f"exit status {status}"
        return raw, b"", status, problem
    finally:
        if session.process.poll() is None:
            session.process.kill()
            session.process.wait()
        session.close()


def main():
    if args.medium == "terminal" and args.crlf:
        print("skipped: Windows has no pseudo-terminal, and wine's console cannot be scripted")
        return 77
    medium = Terminal if args.medium == "terminal" else Pipes
    failures = 0
    for name, conversation in CONVERSATIONS.items():
        problem = talk(medium, conversation)
        if problem:
            failures += 1
            print(f"FAIL {args.medium}, {name}: {problem}")
    print(f"{len(CONVERSATIONS) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
