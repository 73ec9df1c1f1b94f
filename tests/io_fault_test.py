"""The program's reads and writes on real descriptors, under the faults a system may give them:
non-blocking standard input and output with slow ends, EINTR and EAGAIN, reads and writes of
one byte, a read that fails mid-dialogue, a write that fails at the first, a middle and the
last write, a close of standard output that fails. The faults come from io_faults, a library preloaded into the program that follows
the schedule in IO_FAULTS. On Windows, under wine, what wine can show: a pipe whose reader
went away mid-dialogue, a closed standard input.

usage: io_fault_test.py PROGRAM [--crlf] [--skip REASON]
   PROGRAM is the program with io_faults preloaded (on Windows, the program itself)
"""
import argparse
import fcntl
import os
import subprocess
import sys
import tempfile
import threading
import time

import launch
import model

parser = argparse.ArgumentParser()
parser.add_argument("program")
parser.add_argument("--crlf", action="store_true", help="the platform's line end is CR LF")
parser.add_argument("--skip", help="why the faults cannot be injected on this target")
args = parser.parse_args()
PROGRAM = args.program

BANNER, FAREWELL, PROMPT, HEADING = (model.with_line_ends(t, args.crlf) for t in (
    model.BANNER, model.FAREWELL, model.PROMPT, model.HEADING))
PASS = PROMPT * 3 + HEADING + model.with_line_ends(b"8.00\n\n", args.crlf)


def passes(count):
    """Input of count average passes, then 0, and the output due for it."""
    return b"1 7 8 9\n" * count + b"0\n", BANNER + PASS * count + FAREWELL


def read_report(path):
    """What io_faults saw: {"read": {...}, "write": {...}, "polls": n, "written": [...]}."""
    report = {}
    with open(path) as lines:
        for line in lines:
            words = line.split()
            if words[0] in ("read", "write"):
                report[words[0]] = {k: int(v) for k, v in zip(words[1::2], words[2::2])}
            elif words[0] == "poll":
                report["polls"] = int(words[2])
            else:
                report["written"] = [int(w) for w in words[1:]]
    return report


def run(schedule, stdin_bytes):
    """The program on input from a file, output to a file: (stdout, stderr, status, report)."""
    return launch.retried(lambda: run_once(schedule, stdin_bytes))


def run_once(schedule, stdin_bytes):
    with tempfile.TemporaryDirectory() as folder:
        report_path = os.path.join(folder, "report")
        env = dict(os.environ, IO_FAULTS=schedule, IO_FAULTS_REPORT=report_path)
        with tempfile.TemporaryFile() as stdin, tempfile.TemporaryFile() as stdout:
            stdin.write(stdin_bytes)
            stdin.seek(0)
            done = subprocess.run([PROGRAM], stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                                  env=env, timeout=120)
            stdout.seek(0)
            output = stdout.read()
        report = read_report(report_path) if os.path.exists(report_path) else None
    return output, done.stderr, done.returncode, report


def expect(problems, what, got, want):
    if got != want:
        shown = (lambda v: v if not isinstance(v, bytes) or len(v) < 80
                 else f"{len(v)} bytes ending {v[-40:]!r}")
        problems.append(f"{what}: got {shown(got)}, want {shown(want)}")


def delivered(output, errors, status, report, want, slow_ends=False):
    """Problems when a run did not deliver all it should with status 0, or retried a call
    after an EAGAIN without waiting; with slow_ends, when its reads and writes did not both
    meet the descriptors' own EAGAINs."""
    problems = []
    expect(problems, "output", output, want)
    expect(problems, "status", status, 0)
    expect(problems, "standard error", errors, b"")
    if report is None:
        return problems + ["io_faults wrote no report: was it preloaded?"]
    for call in ("read", "write"):
        if slow_ends and report[call]["own_eagains"] == 0:
            problems.append(f"no {call} met EAGAIN: the ends were not slow enough")
        expect(problems, f"{call}s retried without a poll", report[call]["busy_retries"], 0)
    return problems


def survives(schedule, stdin_bytes, want):
    """Problems when the run under the schedule does not deliver all it should."""
    return delivered(*run(schedule, stdin_bytes), want)


def fails(schedule, stdin_bytes, want_output, reason):
    """Problems when the run does not stop with what was due before, one line, status 1."""
    output, errors, status, _ = run(schedule, stdin_bytes)
    problems = []
    expect(problems, "output", output, want_output)
    expect(problems, "status", status, 1)
    expect(problems, "standard error", errors.decode("ascii", "replace"),
           f"media-testes: {reason}\n")
    return problems


def scheduled_cases():
    """(name, problems) for each fault from the schedule."""
    few_in, few_out = passes(200)
    many_in, many_out = passes(3000)  # several 64 KiB writes
    results = [
        ("EINTR and EAGAIN on reads", survives("read=EINTR,EAGAIN,EINTR*3,EAGAIN*3", few_in,
                                               few_out)),
        ("EINTR and EAGAIN on writes, EINTR on poll",
         survives("write=EAGAIN,EINTR,EAGAIN*2,pass,EINTR*2,EAGAIN;poll=EINTR*2", many_in,
                  many_out)),
        ("reads of one byte", survives("read=short*", few_in, few_out)),
        ("writes of one byte", survives("write=short*", few_in, few_out)),
        ("short writes among EAGAINs, each a 64 KiB block",
         survives("write=short,EAGAIN,short*3,EINTR,short,pass,short*", many_in, many_out)),
        ("all of it at once",
         survives("read=EAGAIN,short*5,EINTR,short*;write=short,EAGAIN,EINTR,short*;"
                  "poll=EINTR", few_in, few_out)),
    ]
    # Ten bytes come, "1 7 8 9\n1 ", one at a time; the next read fails.
    results.append(("EIO on a read mid-dialogue",
                    fails("read=short*10,EIO", b"1 7 8 9\n1 7 8 9\n0\n",
                          BANNER + PASS + PROMPT,
                          "cannot read standard input: Input/output error")))
    # Every byte written, then the close of standard output fails: a write error the kernel
    # reports late is still a failure.
    results.append(("EIO at the close of standard output",
                    fails("close=EIO", few_in, few_out, "cannot write standard output: "
                          "Input/output error")))
    # Where each write ends, from a run without faults; a failed write delivers nothing more.
    clean_output, _, _, report = run("", many_in)
    sizes = report["written"] if report else []
    if clean_output != many_out or len(sizes) < 3:
        return results + [("writes counted", [f"{len(sizes)} writes, output "
                                              f"{'as due' if clean_output == many_out else 'wrong'}"])]
    middle = len(sizes) // 2
    for name, at, entry, reason in [
            ("ENOSPC at the first write", 0, "ENOSPC", "No space left on device"),
            ("EPIPE at a middle write", middle, "EPIPE", "Broken pipe"),
            ("EIO at the last write", len(sizes) - 1, "EIO", "Input/output error"),
            ("no byte written at the last write", len(sizes) - 1, "zero", "Input/output error")]:
        schedule = f"write=pass*{at},{entry}" if at else f"write={entry}"
        results.append((name, fails(schedule, many_in, many_out[:sum(sizes[:at])],
                                    f"cannot write standard output: {reason}")))
    return results


def slow_ends(count, pause):
    """(name, problems) for standard input and output that were made non-blocking before the
    program started, fed and drained slowly, so that both its reads and its writes meet
    EAGAIN: everything must arrive, and every EAGAIN must be followed by a poll."""
    stdin_bytes, want = passes(count)
    in_read, in_write = os.pipe()
    out_read, out_write = os.pipe()
    for fd in (in_read, out_write):  # the flag belongs to the pipe, shared with the program
        fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
    with tempfile.TemporaryDirectory() as folder:
        report_path = os.path.join(folder, "report")
        env = dict(os.environ, IO_FAULTS="", IO_FAULTS_REPORT=report_path)
        process = subprocess.Popen([PROGRAM], stdin=in_read, stdout=out_write,
                                   stderr=subprocess.PIPE, env=env)
        os.close(in_read)
        os.close(out_write)

        # Slowly at first, in pieces of a few passes, so that the program waits for its
        # input; then the rest at once, so that it waits for its slow reader.
        def feed():
            slow = 200 * 8 * 8
            try:
                for start in range(0, slow, 8 * 8):
                    os.write(in_write, stdin_bytes[start:start + 8 * 8])
                    time.sleep(pause)
                os.write(in_write, stdin_bytes[slow:])
            except BrokenPipeError:
                pass  # the program ended early, as the output will show
            os.close(in_write)

        feeder = threading.Thread(target=feed)
        feeder.start()
        output = b""
        while chunk := os.read(out_read, 16384):
            output += chunk
            time.sleep(pause)
        os.close(out_read)
        feeder.join()
        errors = process.stderr.read()
        status = process.wait(timeout=60)
        report = read_report(report_path) if os.path.exists(report_path) else None
    return ("non-blocking standard input and output, slow ends",
            delivered(output, errors, status, report, want, slow_ends=True))


def one_line(problems, errors, reason):
    """Whatever the system's words for why, standard error says it in one line."""
    if not (errors.startswith(f"media-testes: {reason}: ") and errors.count("\n") == 1):
        problems.append(f"standard error {errors[:200]!r}")


def reader_gone():
    """The reader takes some of the output, then goes away while the program writes:
    (output taken, standard error, status, the output due)."""
    stdin_bytes, want = passes(100_000)
    with tempfile.TemporaryFile() as stdin, tempfile.TemporaryFile() as stderr:
        stdin.write(stdin_bytes)
        stdin.seek(0)
        process = subprocess.Popen([PROGRAM], stdin=stdin, stdout=subprocess.PIPE, stderr=stderr)
        taken = process.stdout.read(100_000)
        process.stdout.close()
        status = process.wait(timeout=60)
        stderr.seek(0)
        return taken, stderr.read(), status, want


def closed_stdin():
    """No standard input handle: (output, standard error, status)."""
    with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
        status = subprocess.run([PROGRAM], stdout=stdout, stderr=stderr, timeout=60,
                                preexec_fn=lambda: os.close(0)).returncode
        stdout.seek(0)
        stderr.seek(0)
        return stdout.read(), stderr.read(), status


def windows_cases():
    """(name, problems) for what wine shows of a Windows program's failures. Standard error
    goes to a file: a service that wine starts may inherit a pipe and hold it open."""
    results = []
    taken, errors, status, want = launch.retried(reader_gone)
    problems = []
    expect(problems, "the output taken", taken, want[:len(taken)])
    expect(problems, "status", status, 1)
    one_line(problems, errors.decode("ascii", "replace"), "cannot write standard output")
    results.append(("reader gone mid-dialogue", problems))
    # The banner is written, then the read fails.
    output, errors, status = launch.retried(closed_stdin)
    problems = []
    expect(problems, "output", output, BANNER)
    expect(problems, "status", status, 1)
    one_line(problems, errors.decode("ascii", "replace"), "cannot read standard input")
    results.append(("closed standard input", problems))
    return results


def main():
    if args.skip:
        print(f"skipped: {args.skip}")
        return 77
    if args.crlf:
        results = windows_cases()
    else:
        results = scheduled_cases() + [slow_ends(20_000, 0.0005)]
    failures = [(name, problems) for name, problems in results if problems]
    for name, problems in failures:
        print(f"FAIL {name}: {'; '.join(problems)}")
    print(f"{len(results) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
