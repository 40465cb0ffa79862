#!/usr/bin/env python3
"""Checks that the production sources' #include "..." lines point down the order of the folders.

Every folder below holds only what it may include from the folders before it. A source of a folder
that includes a header of a folder after it fails the check, with the file and line, and so does a
pair of folders that include each other. Tests, fuzz targets, benchmarks and the test helpers are
left out: they may reach any folder they test.

Usage: check_includes.py [ROOT]   (ROOT defaults to the checkout this script lies in)
"""

import os
import re
import sys

# Lowest first. A folder named with a slash is a unit of its own inside its top-level folder:
# the program and the view factories link every view, so they stand above all of them.
ORDER = [
    "platform",
    "fxproxy",
    "mail",
    "base",
    "automation",
    "audio",
    "core",
    "midi",
    "projfile",
    "app",
    "edit",
    "settings",
    "views",
    "panels",
    "views/factories",
    "app/zarvost",
]

# Top-level folders that hold no production code, or none of ours.
NOT_CHECKED = {"bench", "testing", "scripts", "cmake", "build", ".git", ".ci"}
# Folders anywhere in the tree whose sources are tests or fuzz targets.
TEST_FOLDERS = {"test", "tests", "fuzz"}
SOURCE = re.compile(r"\.(h|hh|hpp|c|cc|cpp|cxx|inc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def ranks():
    rank = {}
    for position, unit in enumerate(ORDER):
        rank[unit] = position
    return rank


RANK = ranks()
UNITS = sorted(RANK, key=len, reverse=True)


def unit_of(path):
    for unit in UNITS:
        if path == unit or path.startswith(unit + "/"):
            return unit
    return None


def sources(root):
    for top in sorted(os.listdir(root)):
        if top in NOT_CHECKED or top.startswith(".") or top.startswith("build"):
            continue
        if not os.path.isdir(os.path.join(root, top)):
            continue
        for folder, subfolders, files in os.walk(os.path.join(root, top)):
            subfolders[:] = sorted(d for d in subfolders if d not in TEST_FOLDERS)
            for name in sorted(files):
                if SOURCE.search(name):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve(root, source, included):
    """The included file as the compiler finds it: beside the source first, then from the root."""
    beside = os.path.normpath(os.path.join(os.path.dirname(source), included)).replace(os.sep, "/")
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    from_root = os.path.normpath(included).replace(os.sep, "/")
    if os.path.isfile(os.path.join(root, from_root)) or unit_of(from_root):
        return from_root
    return None


def check(root):
    faults = []
    # (from unit, to unit) -> the first include that makes the link
    links = {}
    for source in sources(root):
        here = unit_of(source)
        if here is None:
            faults.append(f"{source}: its folder {source.split('/')[0]}/ has no place in the order "
                          f"(scripts/layers/check_includes.py ORDER)")
            continue
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, source, match.group(1))
                there = unit_of(target) if target else None
                if there is None or there == here:
                    continue
                links.setdefault((here, there), f"{source}:{number}")
                if RANK[there] > RANK[here]:
                    faults.append(f"{source}:{number}: includes {target}, but {there}/ stands above "
                                  f"{here}/ in the order")
    for (a, b), where in sorted(links.items()):
        # Each pair once, the lower folder first.
        if RANK[a] < RANK[b] and (b, a) in links:
            faults.append(f"{a}/ and {b}/ include each other ({where}; {links[(b, a)]})")
    return faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    faults = check(root)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} include(s) against the order of the folders", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
