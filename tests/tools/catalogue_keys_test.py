"""Every literal the engine hands to the message catalogue must be one of its
keys, byte for byte; otherwise the message shows "<ERROR STRING>"."""

import sys
import tempfile
import unittest
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT / "tools" / "catalogue"))
import c_literals  # noqa: E402

ROWS_FILE = REPO_ROOT / "engine" / "catalogue" / "message_rows.inc"
CATALOGUE_FUNCTIONS = ("GetMessageText", "GetMessageTextW")
# The reports every layer shows: their texts come from the catalogue.
REPORT_FUNCTIONS = ("ShowErrorBox", "ShowSystemMessageBox")


def read_rows(path=ROWS_FILE):
    """The rows of the generated table: [key UTF-8, key wide, English UTF-8,
    English wide] as Python strings."""
    rows = []
    fields, current = None, None
    for kind, value in c_literals.tokenize(path.read_text(encoding="ascii")):
        if value == "{" and kind == "punct":
            fields, current = [], ""
        elif kind == "string" and fields is not None:
            current += c_literals.decode_literal(*value)
        elif kind == "punct" and value in ",}" and fields is not None:
            fields.append(current)
            current = ""
            if value == "}":
                rows.append(fields)
                fields = None
    return rows


def catalogue_keys():
    return {row[0] for row in read_rows()}


def literal_lookups(root):
    """(file, function, text) for every catalogue call with a literal key under root."""
    found = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        source = path.read_text(encoding="utf-8")
        for function, text in c_literals.literal_call_arguments(source, CATALOGUE_FUNCTIONS):
            found.append((path.relative_to(root), function, text))
    return found


class GeneratedRowsTest(unittest.TestCase):
    def test_table_holds_every_row_once_in_both_forms(self):
        rows = read_rows()
        # 362 rows, and the five reports of the save files added since.
        self.assertEqual(len(rows), 367)
        for key_utf8, key_wide, english_utf8, english_wide in rows:
            self.assertEqual(key_utf8, key_wide)
            self.assertEqual(english_utf8, english_wide)
            self.assertTrue(english_utf8, key_utf8)
        self.assertEqual(len({row[0] for row in rows}), len(rows))

    def test_table_is_plain_ascii_source(self):
        ROWS_FILE.read_bytes().decode("ascii")

    def test_keys_keep_their_exact_forms(self):
        keys = catalogue_keys()
        expected = [
            "エラー：\\v[の「]」が見つかりません",          # one literal backslash
            "コモンイベントファイル \"%s\"が破損しています。",  # quotes inside
            "□ ",                                            # trailing space
            "DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ",
            "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n",             # half-width katakana
            "子インタプリタ\u3000Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました",
            "以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s",
        ]
        for key in expected:
            self.assertIn(key, keys)
        self.assertNotIn("エラー：\\\\v[の「]」が見つかりません", keys)


class EngineLookupsTest(unittest.TestCase):
    def test_every_literal_lookup_in_the_engine_is_a_key(self):
        keys = catalogue_keys()
        unknown = ["%s: %s(%r)" % (path, function, text)
                   for path, function, text in literal_lookups(REPO_ROOT / "engine")
                   if text not in keys]
        self.assertEqual(unknown, [], "lookups of texts that are not catalogue keys")


class ReportTextsTest(unittest.TestCase):
    def test_no_report_shows_a_japanese_literal_past_the_catalogue(self):
        """A text handed straight to a report is shown as written in every language."""
        shown = []
        for path in sorted((REPO_ROOT / "engine").rglob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            source = path.read_text(encoding="utf-8")
            for function, text in c_literals.direct_literal_arguments(source, REPORT_FUNCTIONS):
                if any(ord(character) > 0x7F for character in text):
                    shown.append("%s: %s(%r)" % (path.relative_to(REPO_ROOT), function, text))
        self.assertEqual(shown, [], "reports of texts that do not go through the catalogue")

    def test_the_scanner_finds_direct_arguments_only(self):
        source = r'''
            ShowErrorBox("エラー", FormatText("%d 行", line), GetMessageText(L"キー"));
            ShowErrorBox(text, "plain " "ascii", "連結" "された");
            ShowSystemMessageBox(Make("入れ子"), "題");
        '''
        self.assertEqual(c_literals.direct_literal_arguments(source, REPORT_FUNCTIONS), [
            ("ShowErrorBox", "エラー"), ("ShowErrorBox", "plain ascii"), ("ShowErrorBox", "連結された"),
            ("ShowSystemMessageBox", "題")])


class LookupScannerTest(unittest.TestCase):
    """The scanner itself, on a source written for it."""

    SOURCE = r'''
        // GetMessageText(L"in a comment") is no call
        /* GetMessageTextW(L"nor in a block comment") */
        void F(const std::wstring& name) {
          Show(GetMessageText(L"エラー"));
          Show(GetMessageTextW(L"24ビットカラーの画面モードでは、\r\n"
                               L"ウィンドウモードでの起動ができません。"));
          Show(GetMessageText("\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x81\xBF\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC"));
          Show(GetMessageText(L"\u30A8\u30E9\u30FC\\v["));
          Show(GetMessageText(std::wstring(L"行 %d 】")));
          Show(GetMessageText(WideString{L"New"}));
          Show(GetMessageText(LR"(raw\text)"));
          Show(GetMessageText(name));
          Show(GetMessageText(L"prefix" + name));
          const char c = '"'; Show(GetMessageText(L"after a quote char"));
        }
    '''

    def test_finds_literal_keys_and_decodes_them(self):
        found = c_literals.literal_call_arguments(self.SOURCE, CATALOGUE_FUNCTIONS)
        self.assertEqual(found, [
            ("GetMessageText", "エラー"),
            ("GetMessageTextW", "24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。"),
            ("GetMessageText", "読み込みエラー"),
            ("GetMessageText", "エラー\\v["),
            ("GetMessageText", "行 %d 】"),
            ("GetMessageText", "New"),
            ("GetMessageText", "raw\\text"),
            ("GetMessageText", "after a quote char"),
        ])

    def test_reports_unknown_literals_in_a_tree(self):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            (root / "map").mkdir()
            (root / "map" / "a.cpp").write_text(
                'auto a = GetMessageText(L"エラー");\nauto b = GetMessageText(L"エラー ");\n',
                encoding="utf-8")
            (root / "map" / "b.h").write_text('auto c = GetMessageTextW(L"New");\n', encoding="utf-8")
            (root / "notes.txt").write_text('GetMessageText(L"ignored")', encoding="utf-8")
            keys = catalogue_keys()
            unknown = [text for _, _, text in literal_lookups(root) if text not in keys]
            self.assertEqual(unknown, ["エラー "])


if __name__ == "__main__":
    unittest.main()
