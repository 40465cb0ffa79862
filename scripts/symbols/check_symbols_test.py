#!/usr/bin/env python3
"""Runs check_symbols.py over the fixture libraries: the faults fail and name the symbol and its
definitions, weak copies alone pass."""

import subprocess
import sys

check, nm, twice, stub, stub2, real = sys.argv[1:7]


def run(*libraries):
    p = subprocess.run([sys.executable, check, "--nm", nm, "--what", "fixture", *libraries],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return p.returncode, p.stderr


cases = [
    # (libraries, fails, text the report holds)
    ([twice], True, ["_Z14KvFixtureTwicev", "twice_a.cpp", "twice_b.cpp"]),
    ([stub, real], True, ["_Z13KvFixturePollv", "real.cpp", "stub_user.cpp"]),
    ([real, stub2, stub], True, ["_Z13KvFixturePollv"]),
    ([stub, stub2], False, []),
    ([real], False, []),
]
failed = 0
for libraries, fails, texts in cases:
    code, report = run(*libraries)
    names = [l.rsplit("/", 1)[-1] for l in libraries]
    if (code != 0) != fails:
        print(f"FAIL {names}: exit {code}, expected {'failure' if fails else 'success'}\n{report}")
        failed += 1
        continue
    missing = [t for t in texts if t not in report]
    if missing:
        print(f"FAIL {names}: report lacks {missing}\n{report}")
        failed += 1
    else:
        print(f"ok {names}")
sys.exit(1 if failed else 0)
