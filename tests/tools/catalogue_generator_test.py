"""The generator of the message catalogue rows: reading the key list kept in
the repository, the notation of the quotes, the checks on the English texts,
and the C literals it writes."""

import json
import sys
import tempfile
import unittest
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT / "tools" / "catalogue"))
import c_literals  # noqa: E402
import generate_catalogue as generator  # noqa: E402


def key_list(*rows):
    """A key list: each row a quoted key, or a pair of quoted key and fixed English."""
    lines = ["# a comment", ""]
    for row in rows:
        lines.append(row if isinstance(row, str) else "%s \u2192 %s" % row)
    return "\n".join(lines) + "\n"


class NotationTest(unittest.TestCase):
    def test_only_line_feed_return_and_quote_are_escapes(self):
        cases = [
            (r'"plain"', "plain"),
            (r'"two\nlines"', "two\nlines"),
            (r'"crlf\r\nend"', "crlf\r\nend"),
            (r'"say \"hi\""', 'say "hi"'),
            (r'"code \v[1] and \self[0]"', "code \\v[1] and \\self[0]"),
            (r'"\cself \sysS \-"', "\\cself \\sysS \\-"),
            (r'"\t is no tab"', "\\t is no tab"),
            (r'"doubled \\ stays"', "doubled \\\\ stays"),
            (r'"\f+[ and \?db"', "\\f+[ and \\?db"),
            ('"\u3000全角　ｶﾅ "', "\u3000全角\u3000ｶﾅ "),
        ]
        for quoted, expected in cases:
            with self.subTest(quoted=quoted):
                text, end = generator.parse_quoted(quoted, 0)
                self.assertEqual(text, expected)
                self.assertEqual(end, len(quoted))

    def test_unterminated_quote_is_refused(self):
        with self.assertRaises(generator.CatalogueError):
            generator.parse_quoted(r'"no end\"', 0)


class KeyListTest(unittest.TestCase):
    def test_reads_keys_in_order_and_fixed_rows(self):
        keys, fixed = generator.read_key_list(
            key_list(r'"キー %d\n"', r'"\v[の「]」"', (r'"名前 \"%s\""', r'"Name \"%s\""')))
        self.assertEqual(keys, ["キー %d\n", "\\v[の「]」", '名前 "%s"'])
        self.assertEqual(fixed, {'名前 "%s"': 'Name "%s"'})

    def test_refuses_lists_that_break_the_notation(self):
        cases = {
            "repeated key": key_list(r'"a"', r'"a"'),
            "text after a key": key_list(r'"a" and more'),
            "text after a fixed row": key_list((r'"a"', r'"A" more')),
            "a line that is no row": key_list(r'"a"', "b"),
            "no key at all": key_list(),
            "unterminated key": key_list(r'"a'),
        }
        for name, text in cases.items():
            with self.subTest(name), self.assertRaises(generator.CatalogueError):
                generator.read_key_list(text)

    def test_builds_rows_from_fixed_texts_and_translations(self):
        rows = generator.build_rows(["鍵 %d", "固定"], {"固定": "Fixed"}, {"鍵 %d": "Key %d"})
        self.assertEqual(rows, [("鍵 %d", "Key %d"), ("固定", "Fixed")])

    def test_refuses_translations_that_break_the_rules(self):
        keys = ["鍵 %d / %s", "固定"]
        fixed = {"固定": "Fixed"}
        cases = {
            "missing": {},
            "conversions reordered": {"鍵 %d / %s": "%s key %d"},
            "conversion dropped": {"鍵 %d / %s": "Key %d"},
            "stray percent": {"鍵 %d / %s": "Key %d / %s 100%"},
            "width changed": {"鍵 %d / %s": "Key %5d / %s"},
            "unknown key": {"鍵 %d / %s": "Key %d / %s", "鍵": "Key"},
            "fixed row translated": {"鍵 %d / %s": "Key %d / %s", "固定": "Other"},
        }
        for name, translations in cases.items():
            with self.subTest(name), self.assertRaises(generator.CatalogueError):
                generator.build_rows(keys, fixed, translations)

    def test_printf_conversions(self):
        cases = [
            ("%d and %s", ["%d", "%s"]),
            ("■V%d-%.2i:%5d(%s)", ["%d", "%.2i", "%5d", "%s"]),
            ("%I64d.%I64dms", ["%I64d", "%I64d"]),
            ("[% s] % d", ["% s", "% d"]),
            ("100%% sure", ["%%"]),
            ("拡大率 横%d％", ["%d"]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(generator.printf_conversions(text), expected)
        for stray in ("50%", "% ", "%y"):
            with self.subTest(stray=stray), self.assertRaises(generator.CatalogueError):
                generator.printf_conversions(stray)


class LiteralTest(unittest.TestCase):
    TEXTS = [
        "plain ASCII",
        "エラー",
        "\u3000全角スペース and ｶﾀｶﾅ",
        "日A",            # a hex digit right after a \x escape must not join it
        "é0f",            # the same for Latin-1 range characters in wide text
        "???<TRI-???>",   # no trigraphs
        'quote " and backslash \\v[ and \\\\',
        "tabs\tand\r\nlines\n",
        "beyond the BMP: \U0001F600",
    ]

    def test_literals_are_ascii_and_read_back_exactly(self):
        for text in self.TEXTS:
            with self.subTest(text=text):
                for literal, prefix in ((c_literals.narrow_literal(text), ""),
                                        (c_literals.wide_literal(text), "L")):
                    literal.encode("ascii")
                    self.assertNotIn("??", literal)
                    tokens = c_literals.tokenize(literal)
                    self.assertTrue(all(kind == "string" and value[0] == prefix
                                        for kind, value in tokens))
                    decoded = "".join(c_literals.decode_literal(*value) for _, value in tokens)
                    self.assertEqual(decoded, text)

    def test_rendered_rows_say_where_they_come_from(self):
        text = generator.render([("鍵", "Key")])
        self.assertTrue(text.startswith(
            "// generated by tools/catalogue/generate_catalogue.py; do not edit\n"))
        text.encode("ascii")


class CommittedKeyListTest(unittest.TestCase):
    """The repository's own key list and the rows made from it."""

    def setUp(self):
        self.text = generator.DEFAULT_KEYS.read_text(encoding="utf-8")

    def test_lists_every_row(self):
        keys, fixed = generator.read_key_list(self.text)
        # 362 rows, the five reports of the save files added since, four reports that were
        # English in every language and the line of a file another program holds.
        self.assertEqual(len(keys), 372)
        self.assertIn("エラー：\\v[の「]」が見つかりません", keys)
        self.assertIn("エラー：\\?dbの「]」が見つかりません", keys)
        self.assertIn("コモンイベントファイル \"%s\"が破損しています。", keys)
        self.assertIn("データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nの"
                      "ファイルがあるか確認してください", keys)
        self.assertTrue(all("\\n" not in key and "\\r" not in key and '\\"' not in key
                            for key in keys))
        self.assertEqual(fixed["Meiryo"], "MS Gothic")
        self.assertTrue(set(fixed) <= set(keys))

    def test_committed_rows_are_up_to_date(self):
        translations = generator.load_translations(generator.DEFAULT_ENGLISH)
        _, text = generator.generate(self.text, translations)
        self.assertEqual(generator.DEFAULT_OUTPUT.read_text(encoding="ascii"), text,
                         "message_rows.inc is stale: run tools/catalogue/generate_catalogue.py")

    def test_check_mode_reports_a_stale_table(self):
        with tempfile.TemporaryDirectory() as folder:
            stale = Path(folder) / "rows.inc"
            stale.write_text("// old\n", encoding="ascii")
            self.assertEqual(generator.main(["--output", str(stale), "--check"]), 1)
            self.assertEqual(generator.main(["--output", str(stale)]), 0)
            self.assertEqual(generator.main(["--output", str(stale), "--check"]), 0)

    def test_refuses_an_english_file_with_a_bad_entry(self):
        translations = generator.load_translations(generator.DEFAULT_ENGLISH)
        key = next(k for k in translations if "%s" in k)
        translations[key] = translations[key].replace("%s", "%d", 1)
        with tempfile.TemporaryDirectory() as folder:
            english = Path(folder) / "english.json"
            english.write_text(json.dumps(translations, ensure_ascii=False), encoding="utf-8")
            output = Path(folder) / "rows.inc"
            self.assertEqual(generator.main(["--english", str(english), "--output", str(output)]), 1)
            self.assertFalse(output.exists())


if __name__ == "__main__":
    unittest.main()
