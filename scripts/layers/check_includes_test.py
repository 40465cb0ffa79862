#!/usr/bin/env python3
"""Runs check_includes.py over small trees made here: an include one folder up fails and names the
file and line, includes that point down pass, and tests may include what they test."""

import os
import subprocess
import sys
import tempfile

check = sys.argv[1]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        p = subprocess.run([sys.executable, check, root], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return p.returncode, p.stderr


base = {"base/strings.h": "#pragma once\n", "app/shell/frame.h": '#pragma once\n#include "base/strings.h"\n'}
cases = [
    # (name, files, fails, texts the report holds)
    ("down", {**base, "app/shell/frame.cpp": '#include "app/shell/frame.h"\n#include <vector>\n'}, False, []),
    ("one folder up", {**base, "base/strings.cpp": '#include "base/strings.h"\n\n#include "app/shell/frame.h"\n'},
     True, ["base/strings.cpp:3", "app/shell/frame.h"]),
    ("up beside the source", {**base, "base/ui/paint.cpp": '// paints\n#include "../../app/shell/frame.h"\n'},
     True, ["base/ui/paint.cpp:2", "app/shell/frame.h"]),
    ("up from a header", {**base, "base/up.h": '#pragma once\n#include "views/staff/staffview.h"\n'},
     True, ["base/up.h:2", "views/staff/staffview.h"]),
    ("each other", {**base, "base/both.h": '#include "app/shell/frame.h"\n'},
     True, ["base/both.h:1", "base/ and app/ include each other"]),
    ("program folder above its app", {**base, "app/zarvost/main.cpp": '#include "views/factories/all.h"\n',
                                      "views/factories/all.h": '#include "app/shell/frame.h"\n'}, False, []),
    ("app below its program folder", {**base, "app/shell/main.cpp": '#include "app/zarvost/app.h"\n'},
     True, ["app/shell/main.cpp:1", "app/zarvost/app.h"]),
    ("tests and fuzz targets reach up", {**base, "base/tests/strings_test.cpp": '#include "app/shell/frame.h"\n',
                                         "base/fuzz/strings_fuzz.cpp": '#include "app/shell/frame.h"\n'}, False, []),
    ("a folder without a place", {**base, "newthing/a.cpp": '#include "base/strings.h"\n'},
     True, ["newthing/a.cpp", "no place in the order"]),
]
failed = 0
for name, files, fails, texts in cases:
    code, report = run(files)
    if (code != 0) != fails:
        print(f"FAIL {name}: exit {code}, expected {'failure' if fails else 'success'}\n{report}")
        failed += 1
        continue
    missing = [t for t in texts if t not in report]
    if missing:
        print(f"FAIL {name}: report lacks {missing}\n{report}")
        failed += 1
    else:
        print(f"ok {name}")
sys.exit(1 if failed else 0)
