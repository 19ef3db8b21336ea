#!/usr/bin/env python3
"""A test program marked "ctest: RUN_BY_SCRIPT (script.py ...)" gets no ctest test of its own: ctest
relies on the named script to run it, so every case of the program must be one the script runs. The
script names the program (NAME_test.exe) and either runs it whole (no "--gtest_filter=" in it) or
with filters that between them take every case the source defines; a case added outside them would
never run. The check is shown to catch such a case in a small tree made here."""

import fnmatch
import os
import re
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MARKER = re.compile(r"ctest: RUN_BY_SCRIPT \(([A-Za-z0-9_]+\.py)")
# The cases as cmake/tests.cmake finds them.
CASE = re.compile(r"(?:^|[^A-Za-z0-9_])(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\(\s*([A-Za-z0-9_]+)\s*,\s*([A-Za-z0-9_]+)")
FILTER = re.compile(r"--gtest_filter=([^\"' ]+)")


def text_of(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


def case_names(source):
    """The names GoogleTest gives the source's cases, as a filter sees them (a parameterised or
    typed case with a prefix and an index)."""
    names = []
    for kind, suite, case in CASE.findall(source):
        names.append("%s.%s" % (suite, case) if kind in ("TEST", "TEST_F")
                     else "Prefix/%s.%s/0" % (suite, case))
    return names


def filter_takes(expression, name):
    """Whether a --gtest_filter expression (positive patterns, then '-' and negative ones, each list
    ':' separated) runs the case."""
    positive, _, negative = expression.partition("-")
    def matches(patterns):
        return any(fnmatch.fnmatchcase(name, pattern) for pattern in patterns.split(":") if pattern)
    return matches(positive or "*") and not matches(negative)


def unrun_cases(root):
    """"source: what is wrong" for every marked program whose script does not run each of its cases."""
    faults = []
    for directory, _, files in sorted(os.walk(os.path.join(root, "tests"))):
        for file in sorted(files):
            if not file.endswith("_test.cpp"):
                continue
            path = os.path.join(directory, file)
            source = text_of(path)
            if "ctest: RUN_BY_SCRIPT" not in source:  # as cmake/tests.cmake finds the marker
                continue
            relative = os.path.relpath(path, root)
            marker = MARKER.search(source)
            if marker is None:
                faults.append("%s: its marker names no script" % relative)
                continue
            script_path = os.path.join(directory, marker.group(1))
            program = file[:-len(".cpp")] + ".exe"
            if not os.path.isfile(script_path):
                faults.append("%s: its script %s is missing" % (relative, marker.group(1)))
                continue
            script = text_of(script_path)
            if not re.search(r"(^|[^A-Za-z0-9_])%s" % re.escape(program), script):
                faults.append("%s: %s does not run %s" % (relative, marker.group(1), program))
                continue
            filters = FILTER.findall(script)
            for name in case_names(source):
                if filters and not any(filter_takes(expression, name) for expression in filters):
                    faults.append("%s: %s is run by no filter of %s (%s)"
                                  % (relative, name, marker.group(1), " ".join(filters)))
    return faults


class ScriptRunProgramsTest(unittest.TestCase):
    def test_every_case_of_a_script_run_program_is_run_by_its_script(self):
        self.assertEqual(unrun_cases(ROOT), [], "cases that no test runs")

    def test_a_case_outside_the_filters_is_reported(self):
        marked = "// ctest: RUN_BY_SCRIPT (x_test.py, which gives its cases what they read)\n"
        cases = "TEST(Shown, Window) {}\nTEST_F(ShownFixture, Other) {}\n"
        table = [
            # (script, faults)
            ('run_program("x_test.exe")\n', []),
            ('run_program("x_test.exe", "--gtest_filter=Shown.*:ShownFixture.*")\n', []),
            ('run_program("x_test.exe", "--gtest_filter=*-ShownFixture.Other")\n'
             'run_program("x_test.exe", "--gtest_filter=ShownFixture.Oth*")\n', []),
            ('run_program("x_test.exe", "--gtest_filter=Shown.*")\n',
             ["tests/a/x_test.cpp: ShownFixture.Other is run by no filter of x_test.py (Shown.*)"]),
            ('run_program("x_test.exe", "--gtest_filter=*-ShownFixture.*")\n',
             ["tests/a/x_test.cpp: ShownFixture.Other is run by no filter of x_test.py (*-ShownFixture.*)"]),
            ('run_program("y_test.exe")\n', ["tests/a/x_test.cpp: x_test.py does not run x_test.exe"]),
            (None, ["tests/a/x_test.cpp: its script x_test.py is missing"]),
        ]
        unnamed = [("// ctest: RUN_BY_SCRIPT\n", 'run_program("x_test.exe")\n',
                    ["tests/a/x_test.cpp: its marker names no script"])]
        for marker, script, expected in [(marked, script, expected) for script, expected in table] + unnamed:
            with self.subTest(script=script), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, "tests", "a"))
                with open(os.path.join(root, "tests", "a", "x_test.cpp"), "w") as file:
                    file.write(marker + cases)
                if script is not None:
                    with open(os.path.join(root, "tests", "a", "x_test.py"), "w") as file:
                        file.write(script)
                self.assertEqual(unrun_cases(root), expected)


if __name__ == "__main__":
    unittest.main()
