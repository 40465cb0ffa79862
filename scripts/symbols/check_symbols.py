#!/usr/bin/env python3
"""Fails when one strong symbol is defined twice among the given libraries.

Each object of a static library is a unit of its own; a shared library is one unit (its exported
symbols). A symbol defined strongly in two units, or strongly in one and weakly in another, is
reported: the linker then keeps one of them by the order it meets them, and an optimising build may
inline the other. Weak definitions in several units (inline functions, templates) are normal.

  check_symbols.py [--nm NM] [--cache DIR] [--what NAME] LIBRARY...
"""

import argparse
import hashlib
import os
import subprocess
import sys
import tempfile

STRONG = set("TDBRGS")
WEAK = set("WVu")


def nm_lines(nm, path, cache):
    shared = ".so" in os.path.basename(path)
    args = [nm, "-A", "-g", "--defined-only", "-P"] + (["-D"] if shared else []) + [path]
    key = None
    if cache:
        st = os.stat(path)
        key = os.path.join(cache, hashlib.sha1(f"{os.path.abspath(path)}:{st.st_mtime_ns}:{st.st_size}".encode()).hexdigest())
        try:
            with open(key, encoding="utf-8", errors="replace") as f:
                return shared, f.read().splitlines()
        except OSError:
            pass
    out = subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode("utf-8", "replace")
    if key:
        os.makedirs(cache, exist_ok=True)
        fd, tmp = tempfile.mkstemp(dir=cache)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(out)
        os.replace(tmp, key)
    return shared, out.splitlines()


def definitions(nm, path, cache):
    """(unit, symbol, strong) for every global definition of the library."""
    shared, lines = nm_lines(nm, path, cache)
    name = os.path.basename(path)
    for line in lines:
        # "lib.a[member.o]: symbol T value size" or "lib.so: symbol T value size"
        head, sep, rest = line.partition(": ")
        if not sep:
            continue
        fields = rest.split()
        if len(fields) < 2:
            continue
        symbol, kind = fields[0], fields[1]
        if kind not in STRONG and kind not in WEAK:
            continue
        # Symbols the toolchain gives every shared object or every instrumented object.
        if symbol.startswith(("__odr_asan", "__asan_", "__ubsan_", "__sancov", "_init", "_fini")) or symbol in (
                "_edata", "_end", "__bss_start"):
            continue
        unit = name
        if not shared and head.endswith("]") and "[" in head:
            unit = f"{name}({head[head.index('[') + 1:-1]})"
        yield unit, symbol, kind in STRONG


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--cache")
    parser.add_argument("--what", default="")
    parser.add_argument("libraries", nargs="+")
    options = parser.parse_args()

    seen = {}  # symbol -> {unit: strong}
    for path in options.libraries:
        for unit, symbol, strong in definitions(options.nm, path, options.cache):
            units = seen.setdefault(symbol, {})
            units[unit] = units.get(unit, False) or strong

    faults = []
    for symbol, units in seen.items():
        if len(units) < 2:
            continue
        strong = [u for u, s in units.items() if s]
        if strong:
            faults.append((symbol, sorted(units, key=lambda u: (u not in strong, u))))
    if not faults:
        return 0
    what = f" in {options.what}" if options.what else ""
    for symbol, units in sorted(faults):
        print(f"Duplicate symbol{what}: {symbol} defined in " + ", ".join(units), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
