"""Every literal the engine hands to the message catalogue must be one of its
keys, byte for byte; otherwise the message shows "<ERROR STRING>". And every
Japanese text the engine draws, formats, logs or reports reaches the catalogue
first; otherwise an English game shows it in Japanese."""

import sys
import tempfile
import unittest
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT / "tools" / "catalogue"))
import c_literals  # noqa: E402
import shown_texts  # noqa: E402

ROWS_FILE = REPO_ROOT / "engine" / "catalogue" / "message_rows.inc"
CATALOGUE_FUNCTIONS = shown_texts.CATALOGUE_FUNCTIONS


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
        # 362 rows, the five reports of the save files added since, four reports that were
        # English in every language (the chip-number refusal and three debug lines) and the line
        # of a file another program holds.
        self.assertEqual(len(rows), 372)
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


# Non-ASCII texts of the engine that are no messages, each with why it is written as it is.
NOT_MESSAGES = {
    "\ufeff": "the byte-order mark of UTF-8 files",
    "微軟正黑體": "a font face name, compared with the installed faces",
    "新細明體": "a font face name, compared with the installed faces",
    "黑体": "a font face name, compared with the installed faces",
    "楷体": "a font face name, compared with the installed faces",
    "宋体": "a font face name, compared with the installed faces",
    "中易宋体": "a font face name, compared with the installed faces",
    "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。":
        "the download's copy failure, shown as written in every language",
}


def shown_text_faults(sources):
    """For {name: source}, every non-ASCII literal that does not reach the catalogue, as
    "name:line: text (why)". A text reaches it when it is a key and either stands as the argument
    of a lookup (the catalogue's entry points and every function that hands that argument on to
    them) or is held by a variable that such an argument reads, in its own block (or, for a table
    outside any function, its own file), or returned by a function such an argument calls."""
    keys = catalogue_keys()
    texts = list(sources.values())
    lookups = shown_texts.lookup_functions(texts)
    reads = {name: shown_texts.lookup_reads(source, lookups) for name, source in sources.items()}
    calls = {read.name for found in reads.values() for read in found if read.called}
    faults = []
    for name, source in sources.items():
        for literal in shown_texts.literals(source):
            if all(ord(character) < 0x80 for character in literal.text) or literal.text in NOT_MESSAGES:
                continue
            if literal.text not in keys:
                why = "no catalogue key"
            elif literal.call is not None:
                if literal.argument in lookups.get(literal.call, ()):
                    continue
                why = "argument %d of %s" % (literal.argument, literal.call)
            elif shown_texts.reaches_lookup(literal, reads[name], calls):
                continue
            else:
                why = "held by %s, which no lookup reads" % literal.holder
            faults.append("%s:%d: %r (%s)" % (name, literal.line, literal.text, why))
    return faults


class ShownTextsTest(unittest.TestCase):
    def test_every_japanese_text_of_the_engine_goes_through_the_catalogue(self):
        """A text drawn, formatted or reported as written shows Japanese in an English game."""
        sources = {str(path.relative_to(REPO_ROOT)): path.read_text(encoding="utf-8")
                   for path in sorted((REPO_ROOT / "engine").rglob("*"))
                   if path.suffix in (".cpp", ".h") and path.is_file()}
        self.assertEqual(shown_text_faults(sources), [], "texts that do not go through the catalogue")

    def test_the_scan_follows_texts_to_the_catalogue(self):
        source = r'''
            std::string Catalogue(const char* key) { return GetMessageText(std::string_view(key)); }
            void Report(int32_t line, const char* message) { Show(Catalogue(message), line); }
            const wchar_t* Which(bool map) { return map ? L"マップEv %d " : L"コモンEv %d "; }
            const char kHeld[] = "エラー";
            struct Row { const wchar_t* key; const char* format; };
            void Draw(int32_t n) {
              DrawLine(FormatText(GetMessageText(L"■V%d-%.2i:%5d(%s)"), n));
              DrawLine(FormatText("■V%d-%.2i:%5d(%s)", n));
              Report(n, "読み込みエラー");
              ShowErrorBox(GetMessageText(kHeld), FormatText(GetMessageText(Which(n > 0)), n));
              static const wchar_t* const kSigns[] = {L"★", L"■"};
              Show(GetMessageText(kSigns[n]));
              static const Row kRows[] = {{L"エラー", "★Sys%.2i:%5d(%s)"}};
              for (const Row& row : kRows) Show(GetMessageText(row.key), row.format);
              const char* sign = "■";
              ShowErrorBox("書き込みエラー", WideString{L"エラー"});
              ShowErrorBox(GetMessageText(std::wstring(L"エラー")), "未登録");
            }
        '''
        faults = [fault.split(": ", 1)[1] for fault in shown_text_faults({"a.cpp": source})]
        self.assertEqual(faults, [
            "'■V%d-%.2i:%5d(%s)' (argument 0 of FormatText)",
            "'★Sys%.2i:%5d(%s)' (held by kRows, which no lookup reads)",
            "'■' (held by sign, which no lookup reads)",
            "'書き込みエラー' (argument 0 of ShowErrorBox)",
            "'エラー' (argument 1 of ShowErrorBox)",
            "'未登録' (no catalogue key)",
        ])

    def test_a_held_text_reaches_the_catalogue_only_through_its_own_variable(self):
        """A lookup that reads another variable of the same name (another function's, a parameter,
        another file's table) does not take the text there: each of these is shown as written."""
        shown = r'''
            const char kTable[] = "エラー";
            void Looked(int32_t i, const char* format, const std::string& message) {
              static const wchar_t* const kNames[] = {L"★"};
              Show(GetMessageText(kNames[i]), GetMessageText(format), GetMessageText(message));
              { const char* inner = "■"; }
              Show(GetMessageText(inner));
            }
            void Shown(int32_t i, int32_t end, int32_t count) {
              const char* format = "■■■■  %d / %d ■■■■";
              DrawLine(0, 0, White(), FormatText(format, end, count));
              std::string message = "セーブデータが破損しています";
              ShowErrorBox(message, 0);
              static const wchar_t* const kNames[] = {L"■"};
              DrawLineW(kNames[i]);
            }
        '''
        other = 'void Other() { Show(GetMessageText(kTable)); }'
        faults = shown_text_faults({"shown.cpp": shown, "other.cpp": other})
        self.assertEqual(faults, [
            "shown.cpp:2: 'エラー' (held by kTable, which no lookup reads)",
            "shown.cpp:6: '■' (held by inner, which no lookup reads)",
            "shown.cpp:10: '■■■■  %d / %d ■■■■' (held by format, which no lookup reads)",
            "shown.cpp:12: 'セーブデータが破損しています' (held by message, which no lookup reads)",
            "shown.cpp:14: '■' (held by kNames, which no lookup reads)",
        ])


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
