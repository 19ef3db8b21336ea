#include "engine/data/game_basic_data.h"

#include <algorithm>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/data_read_cursor.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/system_calls.h"
#include "engine/data/system_message_box.h"
#include "engine/state/error_report.h"


namespace {

constexpr int8_t kDefaultBytes[kBasicByteCount] = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                                                   0,  1, 0, 0, 1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};

// The texts are read into a buffer of this many bytes; a longer text marks a damaged file.
constexpr int32_t kTextBufferBytes = 512;

constexpr uint8_t kClosingFormatBytes[] = {0xC2, 0xC3};

constexpr int32_t kMinScreenWidth = 100;
constexpr int32_t kMaxScreenWidth = 1920;
constexpr int32_t kMinScreenHeight = 100;
constexpr int32_t kMaxScreenHeight = 1440;
// With screen size mode 0 the screen is this many tiles.
constexpr int32_t kScreenTilesWide = 20;
constexpr int32_t kScreenTilesHigh = 15;
// Data versions of 100.00 and above in a file with code-page texts come from an old editor that
// wrote no real version; they count as 2.29.
constexpr int32_t kUnsetDataVersion = 10000;
constexpr int16_t kAssumedOldDataVersion = 229;

std::string VersionText(int32_t hundredths) {
  return FormatText("%d.%02d", hundredths / 100, hundredths % 100);
}

void ReportMissingGameDat(const std::string& path) {
  ShowSystemMessageBox(
      FormatText(GetMessageText(
                     L"基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。"
                     L"\r\n\r\n・ファイルが存在しない。\r\n・暗号化ファイルとGame.exeのバージョンが異なる。"),
                 path.c_str()),
      GetMessageText(L"読み込みエラー"), kMessageBoxOkCancel);
}

void WarnNewerData(int32_t neededVersion) {
  ShowSystemMessageBox(
      FormatText(
          GetMessageText(L"編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n古いため、"
                         L"クラッシュする可能性があります。\r\nその場合は新しいGame.exeを使用してください。"
                         L"\r\n\r\nゲームデータのバージョン:%s\r\nGame.exeのバージョン:%s"),
          VersionText(neededVersion).c_str(), VersionText(kPlayerVersion).c_str()),
      GetMessageText(L"エラー"), kMessageBoxOk);
}

// The on-screen box is silent during start-up and title restarts, when Game.dat is read; the
// damage is then reported in a system box so that it is seen.
void ReportDamagedGameDat() {
  const std::string message =
      GetMessageText(L"基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません");
  if (ErrorBoxCanShow()) {
    ShowErrorBox(message, "", "");
  } else {
    ShowSystemMessageBox(message, GetMessageText(L"読み込みエラー"), kMessageBoxOk);
  }
}

int16_t ReadInt16(DataReadCursor& cursor) {
  const uint8_t low = cursor.ReadByte();
  const uint8_t high = cursor.ReadByte();
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

// count i16 values from an absolute position; false when they do not lie inside the image.
bool ReadInt16Table(DataReadCursor& cursor, int32_t position, int32_t count, std::vector<int16_t>& values) {
  if (position < 0 || static_cast<int64_t>(position) + 2 * static_cast<int64_t>(count) > cursor.Size())
    return false;
  cursor.position = position;
  values.resize(static_cast<size_t>(count));
  for (int16_t& value : values) value = ReadInt16(cursor);
  return !cursor.failed;
}

template <typename T>
void GrowTo(std::vector<T>& list, int32_t count) {
  if (static_cast<int32_t>(list.size()) < count) list.resize(static_cast<size_t>(count));
}

}  // namespace

GameBasicData::GameBasicData()
    : basicBytes(std::begin(kDefaultBytes), std::end(kDefaultBytes)),
      basicTexts(kBasicTextCount),
      basicNumbers(kBasicNumberCount, 0) {
  basicTexts[kBasicTextTitle] = GetMessageText(L"新規ゲーム名");
  basicTexts[1] = "0000-0000";
  for (int32_t speed = 0; speed <= 6; ++speed) {
    basicNumbers[static_cast<size_t>(1 + 2 * speed)] = static_cast<int16_t>(1 << speed);
    basicNumbers[static_cast<size_t>(2 + 2 * speed)] = static_cast<int16_t>(1 << speed);
  }
  basicNumbers[kBasicNumberDataVersion] = kUnsetDataVersion;
  basicNumbers[kBasicNumberScreenWidth] = 640;
  basicNumbers[kBasicNumberScreenHeight] = 480;
  basicNumbers[kBasicNumberNeededPlayerVersion] = kPlayerVersion;
}

void GameBasicData::SetCharsetAndLanguage() {
  const int32_t charset = Byte(kBasicByteCharset);
  // The language follows the byte as stored; only the index into the locale table is bounded, a
  // byte that names no entry reading the texts as entry 1 does.
  CharsetIndex = charset >= 1 && charset < kLocaleTableSize ? charset : 1;
  SetMessageLanguage(charset >= 2 ? 1 : Byte(kBasicByteMessageLanguage));
}

bool GameBasicData::ReadGameDatImage(const std::string& path, bool report) {
  DataReadCursor& cursor = GameDataCursor;
  const DataFileHeader header = cursor.BeginDataFile(DataFileKind::GameDat, path);
  if (cursor.failed) return false;
  utf8Flag = header.utf8 ? 1 : 0;

  const int32_t byteCount = cursor.ReadInt32();
  if (!cursor.CountFits(byteCount, 1)) return false;
  GrowTo(basicBytes, byteCount);
  for (int32_t i = 0; i < byteCount; ++i)
    basicBytes[static_cast<size_t>(i)] = static_cast<int8_t>(cursor.ReadByte());
  SetCharsetAndLanguage();

  const int32_t textCount = cursor.ReadInt32();
  if (!cursor.CountFits(textCount, 4)) return false;
  GrowTo(basicTexts, textCount);
  for (int32_t i = 0; i < textCount; ++i) {
    const int32_t length = cursor.ReadInt32();
    if (length > kTextBufferBytes) return false;
    basicTexts[static_cast<size_t>(i)] = cursor.ReadStringBytes(length);
    if (cursor.failed) return false;
  }

  const int32_t closingPosition = cursor.ReadInt32();
  const int32_t serialLength = cursor.ReadInt32();
  // The serial's bytes are found through two tables of serialLength i16 values in the image.
  if (cursor.failed || serialLength < 0 || serialLength > cursor.Size()) return false;
  std::string& serial = basicTexts[kBasicTextSerial];
  serial.resize(static_cast<size_t>(serialLength), '\0');

  const int32_t numberCount = cursor.ReadInt32();
  if (!cursor.CountFits(numberCount, 2)) return false;
  GrowTo(basicNumbers, numberCount);
  for (int32_t i = 0; i < numberCount; ++i) basicNumbers[static_cast<size_t>(i)] = ReadInt16(cursor);
  if (report && Number(kBasicNumberNeededPlayerVersion) > kPlayerVersion) {
    WarnNewerData(Number(kBasicNumberNeededPlayerVersion));
  }

  const int32_t firstTablePosition = cursor.ReadInt32();
  const int32_t secondTablePosition = cursor.ReadInt32();
  std::vector<int16_t> firstTable;
  std::vector<int16_t> secondTable;
  if (cursor.failed || !ReadInt16Table(cursor, firstTablePosition, serialLength, firstTable) ||
      !ReadInt16Table(cursor, secondTablePosition, serialLength, secondTable)) {
    return false;
  }
  for (int32_t i = 0; i < serialLength; ++i) {
    const uint16_t position =
        static_cast<uint16_t>(firstTable[static_cast<size_t>(i)] + secondTable[static_cast<size_t>(i)]);
    if (position >= cursor.Size()) return false;
    serial[static_cast<size_t>(i)] = static_cast<char>(cursor.image[position]);
  }

  if (closingPosition < 0 || closingPosition >= cursor.Size()) return false;
  const uint8_t closingByte = cursor.image[static_cast<size_t>(closingPosition)];
  return std::find(std::begin(kClosingFormatBytes), std::end(kClosingFormatBytes), closingByte) !=
         std::end(kClosingFormatBytes);
}

void GameBasicData::ApplyCorrections() {
  for (int32_t i = kBasicNumberFirstStep; i <= kBasicNumberLastStep; ++i) {
    int16_t& step = basicNumbers[static_cast<size_t>(i)];
    step = std::max<int16_t>(step, 1);
  }
  int16_t& width = basicNumbers[kBasicNumberScreenWidth];
  int16_t& height = basicNumbers[kBasicNumberScreenHeight];
  width = static_cast<int16_t>(std::clamp<int32_t>(width, kMinScreenWidth, kMaxScreenWidth));
  height = static_cast<int16_t>(std::clamp<int32_t>(height, kMinScreenHeight, kMaxScreenHeight));
  if (Byte(kBasicByteScreenSizeMode) == 0) {
    width = static_cast<int16_t>(kScreenTilesWide * Byte(kBasicByteTileSize));
    height = static_cast<int16_t>(kScreenTilesHigh * Byte(kBasicByteTileSize));
  }
  if (utf8Flag == 0 && Number(kBasicNumberDataVersion) >= kUnsetDataVersion) {
    basicNumbers[kBasicNumberDataVersion] = kAssumedOldDataVersion;
  }
}

int32_t GameBasicData::LoadGameDat(const std::string& path, bool report) {
  // Start-up goes on with what was read even from a damaged file, so its sizes and steps must be
  // corrected on that path too.
  const auto damaged = [this]() -> int32_t {
    ApplyCorrections();
    ReportDamagedGameDat();
    return 0;
  };
  return GuardedLoad(
      [&]() -> int32_t {
        DataReadCursor& cursor = GameDataCursor;
        if (!cursor.LoadImage(path)) {
          if (report) ReportMissingGameDat(path);
          return 0;
        }
        const bool intact = ReadGameDatImage(path, report);
        cursor.ReleaseImage();
        if (!intact) return damaged();
        ApplyCorrections();
        GameEditorVersion = Number(kBasicNumberEditorVersion);
        return 1;
      },
      damaged);
}
