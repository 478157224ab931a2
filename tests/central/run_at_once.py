#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Starts RUNS copies of a command at once and checks each of them.

Usage: run_at_once.py RUNS EXPECTED_FILE MAX_SECONDS -- CMD [ARG...]

Every copy must end with status 0, print exactly the bytes of EXPECTED_FILE
and take at most MAX_SECONDS of wall time from its start to its end.  The
copies all start together, once every one of them is forked, and each is
timed from then until it is reaped.  Prints one line of figures, then one
line per failed copy (the first few), and exits 1 if any copy failed.
"""
import os
import subprocess
import sys
import tempfile
import time


def main():
    if len(sys.argv) < 6 or sys.argv[4] != "--":
        sys.exit(__doc__)
    runs = int(sys.argv[1])
    with open(sys.argv[2], "rb") as f:
        expected = f.read()
    max_seconds = float(sys.argv[3])
    command = sys.argv[5:]

    # Each copy first waits in a shell reading the gate, its standard input,
    # until the gate's write end closes: forking 200 processes takes a while,
    # and the copies started first would otherwise be done before the last
    # ones start.
    gate_read, gate_write = os.pipe()
    gated = ["sh", "-c", 'read -r _; exec "$@" </dev/null', "sh"] + command

    with tempfile.TemporaryDirectory(prefix="zv-at-once.") as work:
        started = {}
        for i in range(runs):
            with open(f"{work}/{i}.out", "wb") as out, open(f"{work}/{i}.err", "wb") as err:
                proc = subprocess.Popen(gated, stdin=gate_read, stdout=out, stderr=err)
            started[proc.pid] = (i, proc)
        os.close(gate_write)
        begin = time.monotonic()

        # Reaped here rather than by Popen, in the order the copies end, so
        # that each copy's time stops when it ends.
        ended = {}
        while len(ended) < runs:
            pid, wait_status, _ = os.wait4(-1, 0)
            if pid not in started:
                continue
            i, proc = started[pid]
            proc.returncode = os.waitstatus_to_exitcode(wait_status)
            ended[i] = (proc.returncode, time.monotonic() - begin)
        wall = time.monotonic() - begin

        failures = []
        for i in range(runs):
            status, seconds = ended[i]
            with open(f"{work}/{i}.out", "rb") as f:
                out = f.read()
            with open(f"{work}/{i}.err", "rb") as f:
                err = f.read().decode(errors="replace").strip()
            why = []
            if status != 0:
                why.append(f"status {status}")
            if out != expected:
                why.append(f"output differs ({len(out)} bytes, {len(expected)} expected)")
            if seconds > max_seconds:
                why.append(f"took {seconds:.1f} s")
            if why:
                failures.append(f"run {i}: {', '.join(why)}: {err[:300]}")

    slowest = max(seconds for _, seconds in ended.values())
    print(f"{runs} runs, {runs - len(failures)} right, wall {wall:.1f} s, slowest run {slowest:.1f} s")
    for line in failures[:10]:
        print(line)
    if len(failures) > 10:
        print(f"... and {len(failures) - 10} more")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
