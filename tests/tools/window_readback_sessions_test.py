#!/usr/bin/env python3
"""A test that reads its window back from the screen runs in a Wine session of its own: a read-back
through GDI or xwd copies the screen where the window lies, so in the shared first session another
test's window on top of it is read instead. Every test source that cmake turns into a test (the
*_test.py and *_test.cpp under tests/, and the benchmarks under bench/, run once as tests) and reads
a window back carries "ctest: RUN_SERIAL", and so does every Python test that runs a C++ program
that reads its window. A read-back is told by what a
source calls: the window helper's "shot", or its "info" and "close" with a picture file;
read_window or xwd; ReadWindowPixels or a BitBlt from a window's GDI device context; or a function
of tests/support that does one of these (for a class or function that reads only when given a
picture file, only a call that gives it). Reads from a device's own render target, which no window
can cover, are not read-backs. The scan is shown to catch a reader without the marker in a small
tree made here."""

import ast
import os
import re
import tempfile
import textwrap
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERIAL = "ctest: RUN_SERIAL"  # as cmake/test_markers.cmake finds it, in any line, TIMED or not
SCRIPT_ONLY = "ctest: RUN_BY_SCRIPT"
PROGRAM_NAME = re.compile(r"[A-Za-z0-9_]+_test\.exe")
# The window helper's commands and how many words follow each before an optional picture file.
HELPER_WORDS = {"shot": 2, "info": 2, "close": 3, "answer": 2, "wait": 2}
PATH_MAKERS = {"windows_path", "wine_folder"}


def sources(root, pattern, folder="tests"):
    found = []
    for directory, _, names in os.walk(os.path.join(root, folder)):
        found += [os.path.join(directory, name) for name in names if re.fullmatch(pattern, name)]
    return sorted(found)


def text_of(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


def serial(path):
    return SERIAL in text_of(path)


def called_name(call):
    function = call.func
    return function.attr if isinstance(function, ast.Attribute) else getattr(function, "id", None)


def flat_items(node, assigned):
    """The words a helper call's argument list gives, as expressions; None where their number
    cannot be told (the longer branch of a conditional is taken)."""
    if isinstance(node, ast.Starred):
        node = node.value
        if isinstance(node, ast.Name):
            node = assigned.get(node.id, node)
        return flat_items(node, assigned) if not isinstance(node, ast.Name) else None
    if isinstance(node, (ast.List, ast.Tuple)):
        items = []
        for element in node.elts:
            part = flat_items(element, assigned) if isinstance(element, ast.Starred) else [element]
            if part is None:
                return None
            items += part
        return items
    if isinstance(node, ast.BinOp) and isinstance(node.op, ast.Add):
        left, right = flat_items(node.left, assigned), flat_items(node.right, assigned)
        return None if left is None or right is None else left + right
    if isinstance(node, ast.IfExp):
        branches = [flat_items(node.body, assigned), flat_items(node.orelse, assigned)]
        return None if None in branches else max(branches, key=len)
    return None


def helper_reads(call, assigned):
    """Whether a window_helper call reads the window back, and the expressions of its picture file
    (None when it reads nothing)."""
    parts = []
    for argument in call.args[1:]:
        items = flat_items(ast.Starred(argument), assigned) if isinstance(argument, ast.Starred) else [argument]
        parts.append(items)
    words = None if None in parts else [item for items in parts for item in items]
    every = [node for argument in call.args[1:] for node in ast.walk(argument)]
    every += [node for name in (getattr(a.value, "id", None) for a in call.args if isinstance(a, ast.Starred))
              if name in assigned for node in ast.walk(assigned[name])]
    commands = [node.value for node in every if isinstance(node, ast.Constant) and node.value in HELPER_WORDS]
    if not commands:
        return None
    command = commands[0]
    if command == "shot":
        return every
    if command not in ("info", "close"):
        return None
    made_paths = [node for node in every if isinstance(node, ast.Call) and called_name(node) in PATH_MAKERS]
    if made_paths:
        return made_paths
    if words is not None:
        position = next(i for i, word in enumerate(words) if isinstance(word, ast.Constant) and word.value == command)
        extra = words[position + 1 + HELPER_WORDS[command]:]
        if extra:
            return extra
    return None


class Readers(ast.NodeVisitor):
    """The read-backs in one Python module: per function, whether it reads unconditionally or only
    when one of its parameters (a picture file) is given."""

    def __init__(self, known):
        self.known = known  # name -> None (always reads) or (parameter name, position)
        self.aliases = {}
        self.scopes = [(None, [], {})]
        self.found = {}  # function or class name -> None or parameter

    def visit_ImportFrom(self, node):
        for alias in node.names:
            self.aliases[alias.asname or alias.name] = alias.name

    def visit_FunctionDef(self, node):
        parameters = [a.arg for a in node.args.posonlyargs + node.args.args + node.args.kwonlyargs]
        assigned = {}
        for inner in ast.walk(node):
            if isinstance(inner, ast.Assign) and len(inner.targets) == 1 and isinstance(inner.targets[0], ast.Name):
                assigned[inner.targets[0].id] = inner.value
        self.scopes.append((node.name, parameters, assigned))
        self.generic_visit(node)
        self.scopes.pop()

    def visit_ClassDef(self, node):
        self.generic_visit(node)
        init = next((item for item in node.body if isinstance(item, ast.FunctionDef) and item.name == "__init__"), None)
        methods = [item.name for item in node.body if isinstance(item, ast.FunctionDef)]
        for method in methods:
            if method not in self.found:
                continue
            condition = self.found[method]
            if condition is None:
                self.found[node.name] = None
            elif init is not None:
                parameters = [a.arg for a in init.args.args[1:] + init.args.kwonlyargs]
                if condition in parameters:
                    self.found.setdefault(node.name, condition)

    def note(self, condition):
        name = self.scopes[-1][0]
        if name is None:
            return
        if condition is None or self.found.get(name, "") is None:
            self.found[name] = None
        else:
            self.found.setdefault(name, condition)

    def visit_Call(self, node):
        self.generic_visit(node)
        name, parameters, assigned = self.scopes[-1]
        picture = None
        reads = False
        callee = self.aliases.get(called_name(node), called_name(node))
        if callee == "window_helper":
            picture = helper_reads(node, assigned)
            reads = picture is not None
        elif callee in self.known:
            reads = self.gives(node, callee)
        elif any(isinstance(n, ast.Constant) and n.value == "xwd" for n in node.args[:1] + [
                e for a in node.args[:1] if isinstance(a, (ast.List, ast.Tuple)) for e in a.elts]):
            reads = True
        if not reads:
            return
        used = {n.id for expression in (picture or []) for n in ast.walk(expression) if isinstance(n, ast.Name)}
        conditions = [p for p in parameters if p in used and p != "self"] if picture is not None else []
        self.note(conditions[0] if conditions else None)

    def gives(self, call, callee):
        condition = self.known[callee]
        if condition is None:
            return True
        parameter, position = condition
        for keyword in call.keywords:
            if keyword.arg == parameter:
                return not (isinstance(keyword.value, ast.Constant) and keyword.value.value is None)
        return len(call.args) > position


def signature_positions(tree):
    """Per function or class of a module, its parameters in call order (a class's from __init__)."""
    positions = {}
    for node in ast.walk(tree):
        if isinstance(node, ast.FunctionDef):
            positions.setdefault(node.name, [a.arg for a in node.args.args if a.arg != "self"])
        elif isinstance(node, ast.ClassDef):
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and item.name == "__init__":
                    positions[node.name] = [a.arg for a in item.args.args[1:]]
    return positions


def support_readers(root):
    """The functions and classes of tests/support that read a window back: name -> None when they
    always do, or (parameter, position) when only a call that gives that parameter does."""
    trees = [ast.parse(text_of(path)) for path in sources(root, r".*\.py") if os.sep + "support" + os.sep in path]
    known = {}
    while True:
        before = dict(known)
        for tree in trees:
            readers = Readers(known)
            readers.visit(tree)
            positions = signature_positions(tree)
            # What other modules can call: the module's own functions and classes, not methods.
            public = {node.name for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
            for name, condition in readers.found.items():
                if name not in public:
                    continue
                if condition is None:
                    known[name] = None
                elif name not in known and condition in positions.get(name, []):
                    known[name] = (condition, positions[name].index(condition))
        if known == before:
            return known


def python_reads(path, known):
    readers = Readers(known)
    readers.scopes = [("<module>", [], {})]
    readers.visit(ast.parse(text_of(path)))
    return bool(readers.found)


def without_comments(code):
    return re.sub(r"//[^\n]*|/\*.*?\*/", "", code, flags=re.S)


def cpp_reader_names(root):
    """The functions of the C++ test support that copy a window's pixels from its GDI device context."""
    names = set()
    for path in sources(root, r".*\.h"):
        code = without_comments(text_of(path))
        if os.sep + "support" + os.sep in path and "GetDC(" in code and "BitBlt(" in code:
            names.update(re.findall(r"\b(\w+)\s*\([^;{}()]*\)\s*\{", code))
    return names - {"if", "for", "while", "switch"}


def cpp_reads(path, names):
    code = without_comments(text_of(path))
    return ("GetDC(" in code and "BitBlt(" in code) or any(re.search(r"\b%s\s*\(" % n, code) for n in names)


def unmarked_readers(root):
    """Every test source (relative path) that reads a window back in the shared session, with why."""
    known = support_readers(root)
    names = cpp_reader_names(root)
    scripts = {path: set(PROGRAM_NAME.findall(text_of(path))) for path in sources(root, r".*_test\.py")}
    found = []

    def relative(path):
        return os.path.relpath(path, root).replace(os.sep, "/")

    for path in scripts:
        if python_reads(path, known) and not serial(path):
            found.append(relative(path) + ": reads its game's window back")
    # A benchmark is a ctest test of the same session as the tests (cmake/bench.cmake).
    for path in sources(root, r".*_test\.cpp") + sources(root, r".*_bench\.cpp", "bench"):
        if not cpp_reads(path, names):
            continue
        if SCRIPT_ONLY not in text_of(path) and not serial(path):
            found.append(relative(path) + ": reads its window back")
        program = os.path.basename(path)[:-len(".cpp")] + ".exe"
        for script, programs in scripts.items():
            if program in programs and not serial(script):
                found.append(relative(script) + ": runs %s, which reads its window back" % program)
    return sorted(found)


class WindowReadbackSessionsTest(unittest.TestCase):
    def test_every_test_that_reads_its_window_back_runs_in_a_session_of_its_own(self):
        found = unmarked_readers(ROOT)
        self.assertEqual(found, [], "window read-backs without '%s':\n%s" % (SERIAL, "\n".join(found)))

    def test_the_readers_of_today_are_found(self):
        """The scan sees the read-backs the tree has, so an empty result above means something."""
        known = support_readers(ROOT)
        self.assertIsNone(known.get("read_window"))
        self.assertEqual(known.get("FixtureGameRun"), ("shot", 4))
        self.assertIn("ReadWindowPixels", cpp_reader_names(ROOT))
        shell = os.path.join(ROOT, "tests", "engine", "shell")
        for name, reads in (("system_values_game_test.py", True), ("hot_keys_game_test.py", True),
                            ("game_screen_test.py", True), ("save_menu_game_test.py", False),
                            ("game_program_test.py", False), ("transition_game_test.py", False)):
            with self.subTest(name=name):
                self.assertEqual(python_reads(os.path.join(shell, name), known), reads)

    # Sources of a small tree, each (path, text, whether the scan must report it).
    CASES = [
        ("tests/a/shot_test.py", 'window_helper(game, "shot", TITLE, "30000", windows_path(path))\n', True),
        ("tests/a/info_picture_test.py", 'window_helper(game, "info", TITLE, "30000", windows_path(p))\n', True),
        ("tests/a/info_only_test.py", 'found = window_helper(game, "info", TITLE, "30000")\n', False),
        ("tests/a/close_only_test.py", 'window_helper(game, "close", TITLE, "0", "30000")\n', False),
        ("tests/a/close_listed_test.py",
         'def close(game, shot):\n    words = ["close", T, "0", "1"] + ([windows_path(shot)] if shot else [])\n'
         '    window_helper(game, *words)\n', True),
        ("tests/a/marked_test.py",
         '# ctest: RUN_SERIAL (reads its window)\nwindow_helper(game, "shot", T, "1", windows_path(p))\n', False),
        ("tests/a/xwd_test.py", 'subprocess.run(["xwd", "-root", "-silent"])\n', True),
        ("tests/a/support_run_test.py",
         'from tests.support.runs import GameRun as Run\nRun(folder, boxes=1)\nRun(folder, shot=path)\n', True),
        ("tests/a/support_no_shot_test.py",
         'from tests.support.runs import GameRun as Run\nRun(folder, boxes=1)\n', False),
        ("tests/a/support_read_test.py", 'from tests.support.runs import read_screen\nread_screen(1)\n', True),
        ("tests/b/window_pixels_test.cpp", 'TEST(B, C) { auto p = TestSupport::ReadWindowPixels(4, 4); }\n', True),
        ("tests/b/target_test.cpp", 'TEST(B, D) { D3D9Dev_GetRenderTargetData(target, copy); }\n', False),
        ("tests/b/font_test.cpp", 'TEST(B, E) { HDC screen = GetDC(nullptr); GetDeviceCaps(screen, 90); }\n', False),
        ("tests/b/by_script_test.cpp",
         '// ctest: RUN_BY_SCRIPT (runs_it_test.py)\nTEST(B, F) { ReadWindowPixels(4, 4); }\n', False),
        ("tests/b/runs_it_test.py", 'run_program("tests/b/by_script_test.exe")\n', True),
    ]
    SUPPORT = {
        "tests/support/runs.py": '''
            class GameRun:
                def __init__(self, folder, boxes=0, shot=None):
                    self._close(shot)

                def _close(self, shot):
                    words = ["close", TITLE, "0", "60000"] + ([windows_path(shot)] if shot else [])
                    window_helper(self.game, *words)


            def read_screen(count):
                return subprocess.run(["xwd", "-root"], capture_output=True).stdout
            ''',
        "tests/support/pixels.h": '''
            inline std::vector<uint32_t> ReadWindowPixels(int width, int height) {
              HDC source = GetDC(window);
              BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
            }
            ''',
    }

    def test_the_scan_reports_a_reader_without_the_marker(self):
        with tempfile.TemporaryDirectory() as root:
            files = dict((path, text) for path, text, _ in self.CASES)
            files.update((path, textwrap.dedent(text)) for path, text in self.SUPPORT.items())
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as source:
                    source.write(text)
            reported = {line.split(":")[0] for line in unmarked_readers(root)}
            for path, _, expected in self.CASES:
                with self.subTest(path=path):
                    self.assertEqual(path in reported, expected, unmarked_readers(root))


if __name__ == "__main__":
    unittest.main()
