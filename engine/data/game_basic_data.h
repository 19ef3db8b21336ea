#pragma once

// The basic game data (Game.dat): the game title, screen and tile size, frame rate, the character set
// and message language of the texts, font names, the movement step tables, version numbers and the
// option bytes other subsystems read. Entries are addressed by fixed indexes; the lists grow to the
// counts a file stores but never shrink, so every index below always exists.

#include <cstdint>
#include <string>
#include <vector>

// Indexes of the basic bytes.
inline constexpr int32_t kBasicByteTileSize = 0;
// 8: character chip files hold eight directions.
inline constexpr int32_t kBasicByteChipDirections = 1;
// 8 or 4: the directions characters move in.
inline constexpr int32_t kBasicByteMoveDirections = 2;
inline constexpr int32_t kBasicByteFrameRate = 4;
// 1 = characters show the shadows of System database type 9 (1 where the file leaves it out).
inline constexpr int32_t kBasicByteCharacterShadows = 5;
// Animation patterns per direction: 3 or 5.
inline constexpr int32_t kBasicByteAnimationPatterns = 7;
// 1 = characters move in whole-tile steps.
inline constexpr int32_t kBasicByteWholeTileMovement = 8;
// 1 = with half-tile steps a character also occupies the row above its own.
inline constexpr int32_t kBasicByteTallCollision = 9;
inline constexpr int32_t kBasicByteCharset = 17;
inline constexpr int32_t kBasicByteKeepRunningInactive = 19;
inline constexpr int32_t kBasicByteMessageLanguage = 20;
inline constexpr int32_t kBasicByteScreenSizeMode = 21;
// Not 0: the walking animation runs through the patterns in a loop.
inline constexpr int32_t kBasicByteLoopingAnimation = 34;
inline constexpr int32_t kBasicByteCount = 35;

// Indexes of the basic texts.
inline constexpr int32_t kBasicTextTitle = 0;
inline constexpr int32_t kBasicTextSerial = 2;
inline constexpr int32_t kBasicTextCount = 13;

// Indexes of the basic numbers. Step table A of speed s is number 1 + 2s, table B number 2 + 2s.
inline constexpr int32_t kBasicNumberFirstStep = 1;
inline constexpr int32_t kBasicNumberLastStep = 14;
// Quarter pixels per frame by speed level: the player's and followers' table (A) and the
// events' table (B).
inline constexpr int32_t kBasicNumberPlayerSteps = 1;
inline constexpr int32_t kBasicNumberEventSteps = 2;
inline constexpr int32_t kSpeedLevels = 7;
inline constexpr int32_t kBasicNumberDataVersion = 15;
inline constexpr int32_t kBasicNumberScreenWidth = 16;
inline constexpr int32_t kBasicNumberScreenHeight = 17;
inline constexpr int32_t kBasicNumberNeededPlayerVersion = 18;
inline constexpr int32_t kBasicNumberEditorVersion = 21;
inline constexpr int32_t kBasicNumberCount = 22;

// The player's own version in hundredths: data that needs a newer one brings a warning.
inline constexpr int32_t kPlayerVersion = 310;

inline constexpr char kGameDatFileName[] = "Game.dat";

class GameBasicData {
 public:
  std::vector<int8_t> basicBytes;
  std::vector<std::string> basicTexts;
  std::vector<int16_t> basicNumbers;
  // -1 before a file was read, then 1 when the file's texts are UTF-8, else 0.
  int32_t utf8Flag = -1;

  // The defaults of a new game.
  GameBasicData();

  // Reads the file into this record and sets CharsetIndex, MessageLanguage and GameEditorVersion.
  // 1 on success; 0 when the file is missing (a message box when report is true) or damaged (a
  // report whatever report is; the record keeps what was read). The size and step corrections
  // are applied whenever any of the file was read.
  int32_t LoadGameDat(const std::string& path, bool report);

  int32_t Byte(int32_t index) const { return basicBytes[static_cast<size_t>(index)]; }
  // For code that may run before any file was read, even before this record is built (the
  // process-wide characters): a byte the list does not hold reads as 0.
  int32_t ByteOrZero(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= basicBytes.size()) return 0;
    return basicBytes[static_cast<size_t>(index)];
  }
  int32_t Number(int32_t index) const { return basicNumbers[static_cast<size_t>(index)]; }

 private:
  // The reading itself; false when the file is damaged.
  bool ReadGameDatImage(const std::string& path, bool report);
  void SetCharsetAndLanguage();
  void ApplyCorrections();
};

// The process-wide basic game data.
extern GameBasicData GameBasicDataRecord;
