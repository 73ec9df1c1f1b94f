"""Starting the program, for every test in Python. Under wine a process sometimes fails to
start at all (twice in 4,000 runs): no output, no word on standard error, status 1. Such a
run is run once more, and said on standard error; a second failure stands, as does anything
else. The program itself never ends so: every failure of its own writes one line on standard
error.
"""
import os
import subprocess
import sys

UNDER_WINE = os.environ.get("MEDIA_TESTES_UNDER_WINE") == "1"


def retried(attempt):
    """attempt() runs the program once and returns (output, errors, status, ...): its result,
    or under wine, when that run never started, the result of one more."""
    result = attempt()
    output, errors, status = result[:3]
    if UNDER_WINE and status == 1 and not output and not errors:
        print("wine did not start the program (no output, status 1): once more",
              file=sys.stderr)
        result = attempt()
    return result


def run(command, **kwargs):
    """subprocess.run, retried as above, with standard output and error captured unless they
    are given; a file given as standard input is read from its start each time."""
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    stdin = kwargs.get("stdin")

    def attempt():
        if hasattr(stdin, "seek"):
            stdin.seek(0)
        done = subprocess.run(command, **kwargs)
        return done.stdout or b"", done.stderr or b"", done.returncode, done

    return retried(attempt)[3]
