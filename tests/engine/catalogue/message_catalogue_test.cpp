/*
 * Tests the lookup of message texts by key, narrow as UTF-8 and wide as UTF-16, where language 0
 * gives the key itself and language 1 its English text. Expected values come from the catalogue's
 * own rows and from texts written out here; a local decoder and a local printf scanner compare
 * them without calling the code under test. The language is state shared between the tests, so a
 * test sets it before its lookups and the fixture puts the old value back. Returned pointers lead
 * into a ring of limited size, so loops over many keys compare or copy each text at once.
 */
#include "engine/catalogue/message_catalogue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A strict UTF-8 to UTF-16 decoder of its own, so the narrow results are checked
// against the wide ones without the code under test.
std::optional<std::wstring> DecodeUtf8(std::string_view text) {
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int length = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      // A continuation byte (0x80 to 0xBF) in the lead position, or a byte from 0xF8 up, starts no
      // sequence and fails the whole text.
      return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused here, before the loop below reads
    // text[i + k] past the end of the view.
    if (i + length > text.size()) return std::nullopt;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      // Each further byte adds six bits: E3 81 82 starts as 0x3, becomes 0xC1 and ends as 0x3042.
      code = (code << 6) | (next & 0x3F);
    }
    // Indexed by the sequence length, the smallest code that needs that many bytes. C0 80 decodes
    // to 0 with length 2, and 0 is below 0x80, so this overlong form is refused, as are surrogate
    // codes and codes above 0x10FFFF.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return std::nullopt;
    }
    if (code >= 0x10000) {
      // Codes beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
      // bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00. This matches the 16-bit
      // wchar_t of Windows.
      code -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 | (code >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 | (code & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(code));
    }
    i += length;
  }
  return out;
}

// The printf conversions of a format in order ("%%" included); nullopt when a
// percent sign starts no conversion.
std::optional<std::vector<std::string>> PrintfConversions(std::string_view format) {
  std::vector<std::string> conversions;
  size_t i = 0;
  while ((i = format.find('%', i)) != std::string_view::npos) {
    // From here j never passes format.size(), so the substr calls below cannot throw even when the
    // percent sign is the last character.
    size_t j = i + 1;
    if (j < format.size() && format[j] == '%') {
      conversions.emplace_back("%%");
      i = j + 1;
      continue;
    }
    while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos) ++j;
    // The width, then after a point the precision, may be digits or a star; both stay in the
    // stored text, so "%5d" and "%d" count as different conversions.
    while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) || format[j] == '*'))
      ++j;
    if (j < format.size() && format[j] == '.') {
      ++j;
      while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) || format[j] == '*'))
        ++j;
    }
    // Longer prefixes stand before the shorter ones they begin with. Were "l" tried before "ll",
    // "%lld" would leave an "l" where the conversion letter is expected and be refused; "I64" and
    // "I32" stand before "I" for the same reason.
    for (std::string_view length : {"I64", "I32", "hh", "ll", "h", "l", "L", "z", "j", "t", "I"}) {
      if (format.substr(j, length.size()) == length) {
        j += length.size();
        break;
      }
    }
    if (j >= format.size() ||
        std::string_view("diouxXeEfFgGaAcspn").find(format[j]) == std::string_view::npos) {
      return std::nullopt;
    }
    // Keeps the whole conversion from the percent sign to its letter, flags included: "[% s]"
    // yields "% s", which differs from "%s".
    conversions.emplace_back(format.substr(i, j + 1 - i));
    i = j + 1;
  }
  return conversions;
}

// Finds the UTF-8 form of a wide key by a linear search of the rows, without a lookup that depends
// on the language. A key that has no row gives an empty string.
std::string Utf8(std::wstring_view key) {
  for (const MessageCatalogueRow& row : GetMessageCatalogueRows()) {
    if (key == row.keyWide) return row.keyUtf8;
  }
  return {};
}

// A wide key with the English text expected for it, spelled out here so that a changed catalogue
// row fails the test instead of changing the expectation with it.
struct FixedRow {
  const wchar_t* key;
  const wchar_t* english;
};

// The English texts other parts of the game depend on: names stored or compared,
// screen layout, the Game.ini template, and texts that stay Japanese.
const FixedRow kFixedRows[] = {
    {L"次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d",
     L"The next character could not be cached => Character [% s] font size %d"},
    {L"【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d",
     L"[ERROR] Number of divisions of the pictures% d is greater than or equal to 10,000!  > W%d H%d "},
    {L"■ファイル %s (分割 %d,%d)が見つかりません\n", L"File Read Error"},
    {L"←", L"←"},
    {L"↑", L"↑"},
    {L"→", L"→"},
    {L"↓", L"↓"},
    {L";", L";"},
    {L":", L":"},
    {L",", L","},
    {L"公式サイトのURLには接続できません", L"公式サイトのURLには接続できません"},
    {L"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)",
     L"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)"},
    {L"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。",
     L"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"},
    {L"Meiryo", L"MS Gothic"},
    {L"ユーザDB", L"User DB"},
    {L"可変DB", L"Variant DB"},
    {L"システムDB", L"System DB"},
    {L"×NoData", L"X NoData"},
    {L"×LoopError", L"X LoopError"},
    {L"なし", L"No"},
    {L"新規ゲーム名", L"New Game Name"},
    {L"左Shift", L"Left Shift"},
    {L"右Shift", L"Right Shift"},
    {L"左Ctrl", L"Left Ctrl"},
    {L"右Ctrl", L"Right Ctrl"},
    {L"左Alt", L"Left Alt"},
    {L"右Alt", L"Right Alt"},
    {L"起動中です、初期化処理を行っています", L"Starting up, initializing system"},
    {L"□ ", L"|"},
    {L"■ ", L"/"},
    {L"<TITLE><TITLE_PLUS> 　　　　 F4:画面変更 / F8:情報変更",
     L"<TITLE><TITLE_PLUS>          F4:Change Display / F8:Change Info"},
    {L"* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。",
     L"* The ValWatch function is used. It starts up with the acceleration function OFF."},
    {L"%s%s 　　　　 F4:画面変更 / F8:情報変更", L"%s%s          F4:Change Display / F8:Change Info"},
    {L"%s%s 　　　　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[%s]",
     L"%s%s       F4:Change Display / F8:Change Info / F9:Mouse Lock[%s]"},
    {L"[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更",
     L"[ScreenFPS%d/InnerFPS%d] [%s(Change w/ F5)]   F8:Change Info"},
    {L"[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更 / F9:カーソルロック[%s]",
     L"[ScreenFPS%d/InnerFPS%d] [%s(Change w/ F5)]   F8:Change Info / F9:Mouse Lock[%s]"},
    {L"★", L"*"},
    {L"■", L"@"},
    {L"高スペック用/なめらか", L"High Spec/Smooth"},
    {L"中スペック用/ノーマル", L"Med Spec/ Normal"},
    {L"低スペック用/ガクガク", L"Low Spec / Rough"},
    {L"■■■■  %d / %d ■■■■", L"****  %d / %d ****"},
    {L"処理地点:【", L"Process mark:["},
    {L"マップEv %d ", L"MapEv %d "},
    {L"コモンEv %d ", L"CommonEv %d "},
    {L"行 %d 】", L"Live %d] "},
    {L"ｺﾓﾝ%d/", L"Common%d/"},
    {L"%d行]", L"%dline]"},
    {L"# PictureWatch=> %d <%s>", L"# PictureWatch=> %d <%s>"},
    {L"New", L"New"},
    {L"Move", L"Move"},
    {L"Delete", L"Delete"},
    {L"Effect", L"Effect"},
    {L"Delay Reset", L"Reset Delay"},
    {L"D", L"D"},
    {L"# 開始 ﾋﾟｸﾁｬ番号監視 %d", L"# Start monitoring Pic %d"},
    {L"# 終了 ﾋﾟｸﾁｬ番号監視 %d", L"# End monitoring  Pic %d"},
    {L"# ValWatch=>  %d = %s", L"# ValWatch=> %d=%s"},
    {L"# 開始 変数監視=> %d", L"# Start monitoring Val=> %d"},
    {L"# 停止 変数監視=> %d", L"# End monitoring Val=> %d"},
    {L"Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ "
     L"3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%"
     L"d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n",
     L"Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM "
     L"ON\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\nOld_"
     L"DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n"},
    {L"【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全"
     L"画面化です！）",
     L"- Map File"},
    {L"・マップファイル", L"- Tile Setting"},
    {L"・タイルセット設定", L"- User Database"},
    {L"・ユーザデータベース・システムデータベース", L"- System Database"},
    {L"・コモンイベント", L"- Common Event"},
    {L"以上のファイルを最新版に更新しています。",
     L"The above files have been updated to the latest versions."},
    {L"※可変データベースは更新されませんのでご注意下さい。",
     L"* Please note that the variable database will not be updated."},
    {L"エラー", L"Error"},
    {L"ファイル読み込みエラー", L"File read error"},
    {L"書き込みエラー", L"Writing Error"},
    {L"読み込みエラー", L"Read Error"},
};

// Rows whose English text deliberately takes other conversions than its key.
const wchar_t* const kConversionExceptions[] = {
    L"次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d",
    L"【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d",
    L"■ファイル %s (分割 %d,%d)が見つかりません\n",
};

// Keeps the language found before each test and restores it afterwards, so a test may leave any
// value set, even an unknown one, without affecting the next.
class MessageCatalogueTest : public testing::Test {
 protected:
  void SetUp() override { savedLanguage_ = GetMessageLanguage(); }
  void TearDown() override { SetMessageLanguage(savedLanguage_); }

 private:
  int32_t savedLanguage_ = 1;
};

TEST_F(MessageCatalogueTest, RowsAreUniqueAndTheirTwoFormsAgree) {
  const auto rows = GetMessageCatalogueRows();
  // 362 rows, the five reports of the save files added since, the four texts of a chip too
  // large, a kept slot file, a skipped command and a missing tileset, and the line of a file
  // another program holds.
  EXPECT_EQ(rows.size(), 372u);
  // The set compares the texts, not the pointers, so insert reports false for a second row with
  // the same key.
  std::set<std::wstring> keys;
  for (const MessageCatalogueRow& row : rows) {
    EXPECT_TRUE(keys.insert(row.keyWide).second) << row.keyUtf8;
    // Malformed UTF-8 decodes to nullopt, which equals no string, so a wrongly encoded row fails
    // here just as a differing one does.
    EXPECT_EQ(DecodeUtf8(row.keyUtf8), std::wstring(row.keyWide)) << row.keyUtf8;
    EXPECT_EQ(DecodeUtf8(row.englishUtf8), std::wstring(row.englishWide)) << row.keyUtf8;
  }
}

TEST_F(MessageCatalogueTest, EveryKeyGivesItselfInJapanese) {
  SetMessageLanguage(0);
  for (const MessageCatalogueRow& row : GetMessageCatalogueRows()) {
    EXPECT_STREQ(GetMessageText(row.keyWide), row.keyUtf8);
    EXPECT_STREQ(GetMessageTextW(row.keyWide), row.keyWide) << row.keyUtf8;
    // The same key goes in once more as UTF-8, through the narrow form of the lookup.
    EXPECT_STREQ(GetMessageText(std::string_view(row.keyUtf8)), row.keyUtf8);
  }
}

TEST_F(MessageCatalogueTest, EveryKeyGivesItsEnglishTextNarrowAndWide) {
  SetMessageLanguage(1);
  for (const MessageCatalogueRow& row : GetMessageCatalogueRows()) {
    // Both results are copied into strings, so the checks below do not depend on how long the
    // returned pointers stay valid.
    const std::string narrow = GetMessageText(row.keyWide);
    const std::wstring wide = GetMessageTextW(row.keyWide);
    // Comparing with the error text separately shows a missing key as such, before the comparisons
    // of the content.
    EXPECT_NE(narrow, kMessageErrorText) << row.keyUtf8;
    EXPECT_NE(wide, kMessageErrorTextW) << row.keyUtf8;
    EXPECT_FALSE(narrow.empty()) << row.keyUtf8;
    EXPECT_EQ(DecodeUtf8(narrow), wide) << row.keyUtf8;
    EXPECT_EQ(narrow, row.englishUtf8);
  }
}

TEST_F(MessageCatalogueTest, FixedEnglishTexts) {
  SetMessageLanguage(1);
  for (const FixedRow& row : kFixedRows) {
    EXPECT_STREQ(GetMessageTextW(row.key), row.english) << Utf8(row.key);
    EXPECT_EQ(DecodeUtf8(GetMessageText(row.key)), std::wstring(row.english)) << Utf8(row.key);
  }
}

TEST_F(MessageCatalogueTest, EnglishKeepsTheKeysConversionsInOrder) {
  SetMessageLanguage(1);
  // Holds the exceptions as strings so that count() matches a row's key by its text; the row's
  // pointer is a different one.
  const std::set<std::wstring> exceptions(std::begin(kConversionExceptions), std::end(kConversionExceptions));
  for (const MessageCatalogueRow& row : GetMessageCatalogueRows()) {
    const auto keyConversions = PrintfConversions(row.keyUtf8);
    const auto englishConversions = PrintfConversions(GetMessageText(row.keyWide));
    // Both scans must succeed before their values are read below. This also binds the exceptions,
    // which are only excused from having equal lists.
    ASSERT_TRUE(keyConversions.has_value()) << row.keyUtf8;
    ASSERT_TRUE(englishConversions.has_value()) << row.englishUtf8;
    if (exceptions.count(row.keyWide) == 0) {
      EXPECT_EQ(*englishConversions, *keyConversions) << row.keyUtf8 << " -> " << row.englishUtf8;
    }
  }
  // The exceptions: a space flag on a string, a space flag on the first number,
  // and a plain title that ignores the file name and split counts.
  using Conversions = std::vector<std::string>;
  // The English "[% s] font size %d" scans to "% s" and "%d", while its key gives "%s" and "%d".
  // Pinning the exact lists keeps the exceptions from drifting further.
  EXPECT_EQ(PrintfConversions(GetMessageText(kConversionExceptions[0])), (Conversions{"% s", "%d"}));
  EXPECT_EQ(PrintfConversions(GetMessageText(kConversionExceptions[1])), (Conversions{"% d", "%d", "%d"}));
  EXPECT_EQ(PrintfConversions(GetMessageText(kConversionExceptions[2])), Conversions{});
}

TEST_F(MessageCatalogueTest, AbsentKeyGivesErrorTextNotTheKey) {
  const wchar_t* const absent = L"存在しないメッセージ";
  // An absent key gives the error text in both languages; even in language 0, where a present key
  // returns itself, an unknown one is not echoed.
  for (int32_t language : {0, 1}) {
    SetMessageLanguage(language);
    // The literal is written out here, while other tests compare with kMessageErrorText, so
    // together they fix the spelling of the constant too.
    EXPECT_STREQ(GetMessageText(absent), "<ERROR STRING>");
    EXPECT_STREQ(GetMessageTextW(absent), L"<ERROR STRING>");
    EXPECT_STREQ(GetMessageText(std::string_view("no such key")), "<ERROR STRING>");
    EXPECT_STREQ(GetMessageText(L""), "<ERROR STRING>");
  }
}

TEST_F(MessageCatalogueTest, NearMissKeysAreAbsent) {
  // A key that differs from a real one in a small detail, and that detail, which is printed when
  // the lookup unexpectedly finds something.
  struct Case {
    const wchar_t* key;
    const char* why;
  };
  const Case cases[] = {
      {L"24ビットカラーの画面モードでは、\nウィンドウモードでの起動ができません。\n強制的に全画面で起動します"
       L"。",
       "line feeds in place of CR LF"},
      {L"ファイル %s が改竄されたか、破損している可能性があります。\r\nファイル名を変更しました。",
       "CR LF in place of a line feed"},
      {L"Main 初期化開始", "without its trailing line feed"},
      {L"DB読込 ERROR：読み込もうとしたタイプ番号が存在しません", "without its trailing space"},
      {L"行 %d 】 ", "with a trailing space"},
      {L"エラー ", "with a trailing space"},
      {L" エラー", "with a leading space"},
      {L"□", "without its trailing space"},
      {L"ボタン１", "full-width digit"},
      {L"ERROR：キー設定(パッド)で範囲外(301～308外)の値を与えました", "full-width colon"},
      {L"[セーブ処理] テスト専用エラー:絶対アドレス指定か上位フォルダ指定(..)が行われています。",
       "full-width katakana"},
      {L"子インタプリタ Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました",
       "half-width space for U+3000"},
      {L"エラー：v[の「]」が見つかりません", "text code without its backslash"},
      {L"エラー：\\\\v[の「]」が見つかりません", "text code with a doubled backslash"},
      {L"エラー：\\V[の「]」が見つかりません", "text code in the wrong case"},
      {L"error", "English text used as a key"},
  };
  for (int32_t language : {0, 1}) {
    SetMessageLanguage(language);
    for (const Case& c : cases) {
      EXPECT_STREQ(GetMessageText(c.key), kMessageErrorText) << c.why;
      EXPECT_STREQ(GetMessageTextW(c.key), kMessageErrorTextW) << c.why;
    }
  }
  // The same variants of every key, unless the variant is itself a key.
  std::set<std::wstring> keys;
  // Every key is collected first, because a variant of one key can be another key in its own
  // right.
  for (const MessageCatalogueRow& row : GetMessageCatalogueRows()) keys.insert(row.keyWide);
  SetMessageLanguage(0);
  for (const std::wstring& key : keys) {
    std::vector<std::wstring> variants = {key + L" ", L" " + key};
    // Taking the trailing space off "■ " gives "■", which is a key itself and is skipped below;
    // taking it off "□ " gives "□", which has to be absent.
    if (!key.empty() && key.back() == L' ') variants.push_back(key.substr(0, key.size() - 1));
    std::wstring lineFeeds, crlf, halfSpace;
    for (size_t i = 0; i < key.size(); ++i) {
      // Drops a carriage return only when a line feed follows: "a\r\nb" becomes "a\nb", while a
      // lone carriage return stays.
      if (key[i] == L'\r' && i + 1 < key.size() && key[i + 1] == L'\n') continue;
      lineFeeds.push_back(key[i]);
    }
    for (wchar_t c : key) {
      // Every line feed gets a carriage return in front, even one that already has it, so "a\r\nb"
      // becomes "a\r\r\nb".
      if (c == L'\n') crlf.push_back(L'\r');
      crlf.push_back(c);
      halfSpace.push_back(c == L'\u3000' ? L' ' : c);
    }
    variants.insert(variants.end(), {lineFeeds, crlf, halfSpace});
    for (const std::wstring& variant : variants) {
      // A replacement that found nothing to change leaves the key as it was, and this check skips
      // that variant as well.
      if (keys.count(variant) == 0) {
        EXPECT_STREQ(GetMessageTextW(variant), kMessageErrorTextW) << Utf8(key);
        EXPECT_STREQ(GetMessageText(variant), kMessageErrorText) << Utf8(key);
      }
    }
  }
}

TEST_F(MessageCatalogueTest, ResultStaysValidForTwentyNineFurtherLookups) {
  SetMessageLanguage(1);
  const auto rows = GetMessageCatalogueRows();
  // Holds the returned pointers, not copies, since the life of the storage behind them is what is
  // being tested.
  std::vector<const char*> results;
  // Runs one lookup more than the ring has slots: with 30 slots, i goes from 0 to 30 and the last
  // lookup comes back to the slot of the first.
  for (int i = 0; i <= kMessageResultRingSize; ++i) {
    results.push_back(GetMessageText(rows[i].keyWide));
    // Absent keys in between must not move the ring.
    EXPECT_STREQ(GetMessageText(L"存在しないメッセージ"), kMessageErrorText);
    // At this point each slot has been handed out once, so all results so far must still read as
    // their own row. The check has to come before the next lookup, which overwrites the first.
    if (i == kMessageResultRingSize - 1) {
      for (int k = 0; k < kMessageResultRingSize; ++k) {
        EXPECT_STREQ(results[k], rows[k].englishUtf8) << "result " << k << " after 29 more lookups";
      }
    }
  }
  // The 31st result reuses the slot of the first; the others are intact.
  EXPECT_EQ(results[0], results[kMessageResultRingSize]);
  // The old pointer now reads the text of the later row. Callers that keep a result longer than
  // the ring allows must copy it.
  EXPECT_STREQ(results[0], rows[kMessageResultRingSize].englishUtf8);
  for (int k = 1; k < kMessageResultRingSize; ++k) {
    EXPECT_STREQ(results[k], rows[k].englishUtf8);
  }
}

TEST_F(MessageCatalogueTest, OtherThreadsDoNotOverwriteThisThreadsResults) {
  SetMessageLanguage(1);
  const char* mine = GetMessageText(L"エラー");
  std::thread worker([] {
    // Three times the ring size would overwrite every slot if the threads shared one ring,
    // wherever the next free slot happened to be.
    for (int i = 0; i < 3 * kMessageResultRingSize; ++i) {
      GetMessageText(L"読み込みエラー");
    }
  });
  // The worker must have finished all its lookups before the first pointer is read again.
  worker.join();
  EXPECT_STREQ(mine, "Error");
}

TEST_F(MessageCatalogueTest, LanguageChangeRebuildsEachTableAtItsNextCall) {
  SetMessageLanguage(1);
  // Kept as pointers across the language changes below; far fewer lookups follow than the ring has
  // slots, so reuse of a slot cannot explain a changed text.
  const char* englishNarrow = GetMessageText(L"エラー");
  const wchar_t* englishWide = GetMessageTextW(L"エラー");
  EXPECT_STREQ(englishNarrow, "Error");
  EXPECT_STREQ(englishWide, L"Error");

  SetMessageLanguage(0);
  EXPECT_STREQ(GetMessageTextW(L"エラー"), L"エラー");
  // The expected text comes from the row's own key, which is what language 0 returns.
  EXPECT_STREQ(GetMessageText(L"エラー"), Utf8(L"エラー").c_str());
  // Earlier results keep their English text across the rebuild.
  EXPECT_STREQ(englishNarrow, "Error");
  EXPECT_STREQ(englishWide, L"Error");

  // Switching back and asking for another key shows that the tables follow each change and not
  // just the first one.
  SetMessageLanguage(1);
  EXPECT_STREQ(GetMessageText(L"読み込みエラー"), "Read Error");
  EXPECT_STREQ(GetMessageTextW(L"読み込みエラー"), L"Read Error");
  SetMessageLanguage(0);
  EXPECT_STREQ(GetMessageTextW(L"読み込みエラー"), L"読み込みエラー");
}

TEST_F(MessageCatalogueTest, UnknownLanguageReadsEnglishAndStaysStored) {
  // Values on both sides of 0 and 1, up to the limits of the type: each reads as English, yet the
  // stored number is neither clamped nor replaced, as the getter and the variable both show.
  for (int32_t language : {2, 3, -1, 100, INT32_MIN, INT32_MAX}) {
    SetMessageLanguage(language);
    EXPECT_STREQ(GetMessageText(L"エラー"), "Error") << language;
    EXPECT_STREQ(GetMessageTextW(L"新規ゲーム名"), L"New Game Name") << language;
    EXPECT_STREQ(GetMessageText(L"存在しないメッセージ"), kMessageErrorText) << language;
    EXPECT_EQ(GetMessageLanguage(), language);
    EXPECT_EQ(MessageLanguage.load(), language);
  }
  // Coming from an unknown language, 0 must still bring the Japanese texts back.
  SetMessageLanguage(0);
  EXPECT_STREQ(GetMessageTextW(L"エラー"), L"エラー");
}

TEST_F(MessageCatalogueTest, GameIniTemplateDiffersOnlyInItsComment) {
  const wchar_t* key = nullptr;
  for (const FixedRow& row : kFixedRows) {
    // Picks the template out of the fixed rows by its first line, so the long text is written only
    // once.
    if (std::wstring_view(row.key).starts_with(L"Start=%d\n")) key = row.key;
  }
  // Stops the test when no row matched, since the lookups below would otherwise get a null key.
  ASSERT_NE(key, nullptr);
  SetMessageLanguage(0);
  const std::string japanese = GetMessageText(key);
  SetMessageLanguage(1);
  const std::string english = GetMessageText(key);
  // Cuts the comment out and returns what surrounds it: the text up to "SEandBGM=%d" and the text
  // from the line feed before "FrameSkip" on. The marker and a later line feed must both be
  // present; otherwise the second substr gets npos and throws.
  const auto comment = [](const std::string& text) {
    const size_t start = text.find("  # ");
    return std::pair(text.substr(0, start), text.substr(text.find('\n', start)));
  };
  EXPECT_EQ(comment(japanese), comment(english));
  // Makes sure the comments do differ; two identical texts would pass the comparison above as
  // well.
  EXPECT_NE(japanese, english);
}

}  // namespace
