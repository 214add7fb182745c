#!/usr/bin/env python3
"""scripts/check-layers on a small tree of four layers: clean it passes, and each deliberate fault fails it with
a line naming the file and the fault."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("KN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(SOURCE, "scripts", "check-layers")
QT_INCLUDE = os.environ.get("KN_QT_INCLUDE", "")

TABLE = """# Layers
| layer | target | folder | uses |
|---|---|---|---|
| 1 | `low` | `low` | `Qt6::Core` |
| 1 | `side` | `side` | `Qt6::Core` |
| 2 | `mid` | `mid` | `low` `Qt6::Core` |
| 3 | `top` | `top` | `mid` `Qt6::Widgets` |
| 4 | `prog` | `app` | `top` |

Text after the table.

| for | target | folder | uses |
|---|---|---|---|
| tests | `tsup` | `tests/support` | `low` `Qt6::Core` |
"""

CLEAN = {
    "ARCHITECTURE.md": TABLE,
    "low/CMakeLists.txt": "kn_library(low Qt6::Core)\n",
    "low/low.h": "#pragma once\n#include <QString>\n",
    "low/low.cpp": '#include "low/low.h"\n#include <vector>\n',
    "side/CMakeLists.txt": "kn_library(side Qt6::Core)\n",
    "side/side.h": "#pragma once\n",
    "side/side.cpp": '#include "side/side.h"\n',
    "mid/CMakeLists.txt": "# the middle\nkn_library(mid low\n           Qt6::Core)\n",
    "mid/mid.h": '#pragma once\n#include "low/low.h"\n',
    "mid/mid.cpp": '#include "mid/mid.h"\n#include <QString>\n#include "generated_text.h"\n',
    "top/CMakeLists.txt": "kn_library(top mid Qt6::Widgets)\n",
    "top/top.h": "#pragma once\n",
    "top/top.cpp": '#include "top/top.h"\n#include "low/low.h"\n#include <QWidget>\n#include <QtGui/QColor>\n',
    "app/CMakeLists.txt": "add_executable(prog main.cpp)\ntarget_link_libraries(prog PRIVATE top)\n",
    "app/main.cpp": '#include "top/top.h"\nint main() { return 0; }\n',
    "tests/support/CMakeLists.txt": "add_library(tsup STATIC tsup.cpp tsup.h)\ntarget_link_libraries(tsup PUBLIC low Qt6::Core)\n",
    "tests/support/tsup.h": '#pragma once\n#include "low/low.h"\n',
    "tests/support/tsup.cpp": '#include "tests/support/tsup.h"\n',
    "tests/t/CMakeLists.txt": "kn_test(test_t mid tsup)\n",
    "tests/t/t_support.h": "#pragma once\n",
    "tests/t/shared.cpp": '#include "tests/t/t_support.h"\n#include "low/low.h"\n',
    "tests/t/test_t.cpp": '#include "tests/t/t_support.h"\n#include "tests/support/tsup.h"\n#include "mid/mid.h"\n'
                          '#include "low/low.h"\n#include <QString>\n',
    "bench/CMakeLists.txt": "# built, not run\nadd_executable(b_bench ${CMAKE_CURRENT_LIST_DIR}/b.cpp\n"
                            "                        ${CMAKE_SOURCE_DIR}/tests/t/shared.cpp)\n"
                            "target_link_libraries(b_bench PRIVATE mid)\n",
    "bench/b.cpp": '#include "low/low.h"\n#include "tests/t/t_support.h"\n',
    "qt/QtCore/QString": "", "qt/QtGui/QColor": "", "qt/QtWidgets/QWidget": "",
}


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as fh:
            fh.write(text)


def run_check(root):
    r = subprocess.run([sys.executable, CHECK, root, "--qt-include", os.path.join(root, "qt")],
                       capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout + r.stderr


class LayerCheck(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN)
            rc, out = run_check(root)
            self.assertEqual(rc, 0, out)
            self.assertIn("5 targets keep their layers, and 3 targets of the tests and benchmarks", out)

    def test_each_fault_fails_naming_it(self):
        add = lambda rel, line: {rel: line + "\n" + CLEAN[rel]}
        cases = [
            ("upward include", add("mid/mid.cpp", '#include "top/top.h"'),
             'mid/mid.cpp:1: "top/top.h" is a header of top (layer 3), above mid (layer 2)'),
            ("include of a lower library not linked", add("mid/mid.cpp", '#include "side/side.h"'),
             'mid/mid.cpp:1: "side/side.h" is a header of side, which mid does not link'),
            ("upward include in a header", add("low/low.h", '#include "mid/mid.h"'),
             'low/low.h:1: "mid/mid.h" is a header of mid (layer 2), above low (layer 1)'),
            ("bare name", add("mid/mid.cpp", '#include "mid.h"'),
             'mid/mid.cpp:1: "mid.h" does not name its layer; write "mid/mid.h"'),
            ("bare name of another folder", add("top/top.cpp", '  #  include "low.h"'),
             'top/top.cpp:1: "low.h" does not name its layer; write "low/low.h"'),
            ("widget header without Qt Widgets", add("mid/mid.cpp", "#include <QWidget>"),
             "mid/mid.cpp:1: <QWidget> is of Qt Widgets, which mid does not link"),
            ("module-qualified widget header", add("low/low.cpp", "#include <QtWidgets/QWidget>"),
             "low/low.cpp:1: <QtWidgets/QWidget> is of Qt Widgets, which low does not link"),
            ("program including beyond its links", add("app/main.cpp", '#include "side/side.h"'),
             'app/main.cpp:1: "side/side.h" is a header of side, which prog does not link'),
            ("test including a library it does not link", add("tests/t/test_t.cpp", '#include "top/top.h"'),
             'tests/t/test_t.cpp:1: "top/top.h" is a header of top, which test_t does not link'),
            ("benchmark including a widget header without Qt Widgets", add("bench/b.cpp", "#include <QWidget>"),
             "bench/b.cpp:1: <QWidget> is of Qt Widgets, which b_bench does not link"),
            ("benchmark including a support header it does not link", add("bench/b.cpp", '#include "tests/support/tsup.h"'),
             'bench/b.cpp:1: "tests/support/tsup.h" is a header of tsup, which b_bench does not link'),
            ("benchmark linking a support library of the tests",
             {"bench/CMakeLists.txt": CLEAN["bench/CMakeLists.txt"].replace("PRIVATE mid", "PRIVATE mid tsup")},
             "bench/CMakeLists.txt: b_bench links tsup, which ARCHITECTURE.md gives to the tests only"),
            ("support library the table does not say",
             {"tests/support/CMakeLists.txt": CLEAN["tests/support/CMakeLists.txt"] + "add_library(other STATIC other.cpp)\n"},
             "tests/support/CMakeLists.txt: the support library other is not in ARCHITECTURE.md's support table"),
            ("link within one layer",
             {"low/CMakeLists.txt": "kn_library(low side Qt6::Core)\n",
              "ARCHITECTURE.md": TABLE.replace("| `low` | `Qt6::Core` |", "| `low` | `side` `Qt6::Core` |")},
             "low/CMakeLists.txt: low (layer 1) links side (layer 1): a layer uses only the layers below it"),
            ("link line the table does not say", {"mid/CMakeLists.txt": "kn_library(mid low side Qt6::Core)\n"},
             "ARCHITECTURE.md: mid uses Qt6::Core low, but CMake links Qt6::Core low side"),
        ]
        for what, change, expected in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                write_tree(root, {**CLEAN, **change})
                rc, out = run_check(root)
                self.assertEqual(rc, 1, out)
                self.assertIn(expected, out)
                self.assertIn("check-layers: 1 faults", out)

    @unittest.skipUnless(os.path.isdir(QT_INCLUDE), "Qt's include folder not given")
    def test_the_cores_and_the_data_half_of_the_real_tree_may_not_use_widgets(self):
        def keep(folder, names):
            return [n for n in names if n.startswith(("build", ".")) or n == "demo" or
                    (os.path.isfile(os.path.join(folder, n)) and not n.endswith((".cpp", ".h", ".md", ".txt")))]
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "tree")
            shutil.copytree(SOURCE, root, ignore=keep)
            for rel in ("connector/core/parsers.cpp", "desk/core/routing.cpp", "datamodule/dbsp_calc.cpp",
                        "common/qvmtools_text.cpp"):
                with open(os.path.join(root, rel), encoding="utf-8") as fh:
                    text = fh.read()
                with open(os.path.join(root, rel), "w", encoding="utf-8") as fh:
                    fh.write("#include <QWidget>\n" + text)
            r = subprocess.run([sys.executable, CHECK, root, "--qt-include", QT_INCLUDE], capture_output=True,
                               text=True, timeout=120)
            out = r.stdout + r.stderr
            self.assertEqual(r.returncode, 1, out)
            for rel, target in (("connector/core/parsers.cpp", "connector_core"), ("desk/core/routing.cpp", "desk_core"),
                                ("datamodule/dbsp_calc.cpp", "datamodule"), ("common/qvmtools_text.cpp", "common")):
                self.assertIn(f"{rel}:1: <QWidget> is of Qt Widgets, which {target} does not link", out)
            self.assertIn("check-layers: 4 faults", out)

    def test_unreadable_table_is_an_error_of_its_own(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {**CLEAN, "ARCHITECTURE.md": "# no table here\n"})
            rc, out = run_check(root)
            self.assertEqual(rc, 2, out)
            self.assertIn("no table", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
