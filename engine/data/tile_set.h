#pragma once

// Tilesets: the images a map is drawn with, and per tile a tag byte and an attribute word (bit
// flags) that the map and the event commands read. All tilesets of a game lie in
// "BasicData/TileSetData.dat" under the data folder. Files of versions 1 and 2 have 8 image slots
// and version 3 has 16; their tag and attribute lists are widened on reading so that every tileset
// in memory has the layout of a 32-slot file.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t kTileSetImageSlots = 32;
inline constexpr char kTileSetFileName[] = "BasicData/TileSetData.dat";

// 1 to 4: the version of the tileset file read last, which decides the layout ReadTileSet reads.
extern int32_t TileSetFileVersion;

class TileSet {
 public:
  std::string name;
  std::array<std::string, kTileSetImageSlots> imageNames;
  // One entry per tile number in both lists.
  std::vector<uint8_t> tileTags;
  std::vector<int32_t> tileAttributes;

  // Tags 0, 1, ..., 31 and 32 attributes 0.
  TileSet();

  // Reads one record from the data image in the layout of TileSetFileVersion and widens it to 32
  // slots. False when the record runs past the end of the image.
  bool ReadTileSet();
};

using TileSetList = std::vector<TileSet>;

// Makes the list hold exactly one default tileset.
void InitTileSetList(TileSetList& list);

// Reads DataFolderPath + "BasicData/TileSetData.dat" into the list (the game's one list is the
// current map's). A missing file or an unknown version byte leaves the list unchanged without a
// message.
void LoadTileSets(TileSetList& list);
