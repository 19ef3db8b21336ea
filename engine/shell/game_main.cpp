/*
 * Takes the game from process start to process end. GameMain runs PrepareStart, which reads the
 * command line, finds the game data and sets the archive key, then StartLibrary, which applies
 * Game.ini and brings up the media library, then AfterLibraryStart for fonts, archives, MIDI and
 * databases. Its outer loop rebuilds the game state with RunTitleRestart, and its inner loop runs
 * the entry for RunMode until that value asks for the title (0) or the end (-1). The steps share
 * the engine's global objects, so their order matters: folders and key before any data file,
 * display settings before the library starts, state objects replaced before they are filled.
 */
#include "engine/shell/game_main.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/archive_name_file.h"
#include "engine/data/common_event_list.h"
#include "engine/data/database.h"
#include "engine/data/database_file.h"
#include "engine/data/database_name_index.h"
#include "engine/data/engine_random.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/game_basic_data.h"
#include "engine/data/text_conversion.h"
#include "engine/data/tile_set.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/common_event_precompiler.h"
#include "engine/interpreter/event_calls.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/current_map.h"
#include "engine/map/game_player.h"
#include "engine/map/map_scene.h"
#include "engine/presentation/engine_fonts.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/midi_player.h"
#include "engine/presentation/picture_image_cache.h"
#include "engine/presentation/picture_record.h"
#include "engine/presentation/screen_mask.h"
#include "engine/presentation/sound_manager.h"
#include "engine/shell/archive_probe.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/download_job.h"
#include "engine/shell/frame_loop.h"
#include "engine/shell/game_ini_settings.h"
#include "engine/shell/hot_keys.h"
#include "engine/shell/input_poll.h"
#include "engine/shell/picture_image_maintenance.h"
#include "engine/shell/save_files.h"
#include "engine/shell/shell_services.h"
#include "engine/shell/start_platform.h"
#include "engine/shell/start_values.h"
#include "engine/state/engine_globals.h"
#include "engine/state/input_replay.h"
#include "engine/state/input_state.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/base/archive_file.h"
#include "media/base/char_code.h"
#include "media/base/file_stream.h"
#include "media/base/log.h"
#include "media/base/message_box.h"
#include "media/font/font_handle.h"
#include "media/graphics/draw_target.h"
#include "media/graphics/graph_format.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_reload_source.h"
#include "media/graphics/graphics_rebuild.h"
#include "media/graphics/graphics_start.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_mode.h"
#include "media/soft/soft_image.h"
#include "media/sound/sound_handle.h"
#include "media/sound/sound_playback.h"
#include "media/system/input.h"
#include "media/system/system_core.h"
#include "media/system/system_time.h"
#include "media/system/window.h"

// PrepareStart overwrites this with the measured depth. A depth of 16 selects a 16-bit screen
// mode, and 24 rules out the window mode that Game.ini may ask for.
int32_t DesktopColorDepth = 32;

namespace {

constexpr int32_t kStartFailed = -1;
constexpr int32_t kOptionMidiUsed = 3;
constexpr int32_t kOptionMidiDevice = 6;
constexpr int32_t kOptionSmoothScaling = 18;
// An inclusive range of positions in basicBytes: ApplyScreenValues sets bytes 22 to 31 to 1
// whatever Game.dat held there.
constexpr int32_t kFirstSwitchOption = 22;
constexpr int32_t kLastSwitchOption = 31;
constexpr int32_t kBasicTextPlayerGraphic = 7;
constexpr int32_t kBasicTextTitleAddition = 8;
// A table number in the system database. The equal value of kBasicTextPlayerGraphic is an index
// into basicTexts, so the two are unrelated.
constexpr int32_t kStartPositionType = 7;
constexpr int32_t kSoftModeOn = 1;
// Counted in bytes, not characters: DiscoverGameData cuts a longer key text down to its first 63
// bytes.
constexpr size_t kArchiveKeyTextBytes = 63;
constexpr char kBasicDataFolder[] = "BasicData/";
constexpr char kCommonEventFile[] = "BasicData/CommonEvent.dat";

void* Instance = nullptr;
// "Use_Debug_Window" on the command line: the debug window opens once the library runs.
bool DebugWindowWanted = false;
bool ShutdownExitFailure = false;
AvailableMemorySource MemorySource = nullptr;

std::wstring Wide(const std::string& utf8) { return Utf8ToWide(utf8); }

// The catalogue text of key with each "%s" replaced, in order, by the values.
std::wstring FormatStartMessage(const wchar_t* key, std::initializer_list<std::wstring> values) {
  std::wstring text = GetMessageTextW(key);
  // The search resumes behind the inserted value, so a path that itself contains "%s" is left
  // alone. With the text "a %s b %s" and the values "x%s" and "y" the result is "a x%s b y".
  size_t from = 0;
  for (const std::wstring& value : values) {
    const size_t at = text.find(L"%s", from);
    // Surplus values are dropped without an error. With too few values the remaining "%s" marks
    // stay visible in the text.
    if (at == std::wstring::npos) break;
    text.replace(at, 2, value);
    from = at + value.size();
  }
  return text;
}

// A caption that is no catalogue key (the plain "Error!") is shown as it is.
int ShowBox(void* owner, const std::wstring& text, const wchar_t* caption, unsigned int type = MB_OK) {
  const std::wstring shown = GetMessageTextW(caption);
  // The catalogue answers an unknown key with its error text, so getting that text back means the
  // caption is no key.
  const bool known = shown != Wide(kMessageErrorText);
  return DiVod::ShowMessageBoxW(owner, text.c_str(), known ? shown.c_str() : caption, type);
}

// Depends on TestPlayFlag, so ReadCommandLine has to run before the first call. The key is the
// Japanese text itself.
void LogInTestPlay(const wchar_t* key) {
  if (TestPlayFlag != 0) DiVod::Log_AddError(GetMessageText(key));
}

// The language of the messages: Japanese only on a Japanese system.
void ChooseMessageLanguage() { SetMessageLanguage(SystemLanguageIsJapanese() ? 0 : 1); }

// Besides the two flags this sets DataFolder, from which PrepareStart builds DataFolderPath, so it
// comes before any work on folders.
void ReadCommandLine(const std::string& commandLine) {
  CommandLineText = commandLine;
  TestPlayFlag = 0;
  const CommandLineChoices choices = ReadCommandLineChoices(SplitCommandLine(commandLine));
  DebugWindowWanted = choices.debugWindow;
  TestPlayFlag = choices.testPlay ? 1 : 0;
  DataFolder = choices.dataFolder;
}

// Only returns the folder; PrepareStart stores it in GameFolder. The result uses forward slashes
// and ends with one, so names can be appended directly: "C:\Games\Demo" becomes "C:/Games/Demo/".
// Replacing byte by byte is sound in UTF-8, where a backslash byte is never part of a longer
// character.
std::string SetGameFolder() {
  std::string folder = GetExeFolder();
  for (char& c : folder)
    if (c == '\\') c = '/';
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

// Probes every archive of the data folder in listing order (step 12, format code 0).
ListingDecision ProbeDataFolder() {
  std::vector<ListedArchive> listing;
  // ListFiles and the probe work with bare names, so the data folder must be the current one
  // during the loop. The game folder is put back before the decision is made.
  SetCurrentFolder(Wide(DataFolderPath));
  for (const std::wstring& name : ListFiles(L"*" + Wide(ArchiveExtension))) {
    const std::string utf8Name = WideToUtf8(name);
    listing.push_back({utf8Name, ProbeArchiveFormat(utf8Name)});
  }
  SetCurrentFolder(Wide(GameFolder));
  return DecideListedArchives(listing);
}

// Finds the game data and sets the archive key; false after the message box.
bool DiscoverGameData(std::string& keyText) {
  // A working copy goes in by reference because reading the name file may change the extension.
  // The result is stored back at once, since SingleArchiveName and the later folder listing both
  // use ArchiveExtension.
  std::string extension = ArchiveExtension;
  keyText = ReadArchiveNameFile(-1, extension).substr(0, kArchiveKeyTextBytes);
  ArchiveExtension = extension;
  std::string archivePath = GameFolder + SingleArchiveName(DataFolder, ArchiveExtension);
  // The code chooses the path. Missing and unknown kind end the start here, a folder leads to
  // probing the archives inside it, and any other code belongs to the single archive and goes
  // straight to the checks at the end.
  int32_t code = ProbeArchiveFormat(archivePath);
  if (code == kArchiveFormatMissing) {
    ShowBox(nullptr, FormatStartMessage(L"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
                                   {Wide(DataFolderPath)}),
            L"Error!");
    return false;
  }
  if (code == kArchiveFormatUnknownKind) {
    ShowBox(nullptr, FormatStartMessage(L"以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s",
                                   {Wide(archivePath)}),
            L"Error!");
    return false;
  }
  if (code == kArchiveFormatFolder) {
    extension = ArchiveExtension;
    // The data is a folder, so the name file is read again with 0 instead of -1, and this key text
    // replaces the first one.
    keyText = ReadArchiveNameFile(0, extension).substr(0, kArchiveKeyTextBytes);
    ArchiveExtension = extension;
    const ListingDecision decision = ProbeDataFolder();
    void* owner = DiVod::Window_GetMainHandle();
    switch (decision.stop) {
      case ListingStop::TwoKinds:
        ShowBox(owner,
                FormatStartMessage(L"以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s",
                              {Wide(decision.firstName), Wide(decision.secondName)}),
                L"Error!");
        return false;
      case ListingStop::TooOld:
        ShowBox(owner,
                FormatStartMessage(L"以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。\r\n\r\n %s",
                              {Wide(decision.firstName)}),
                L"Error!");
        return false;
      case ListingStop::UnknownVersion:
        ShowBox(owner,
                FormatStartMessage(L"以下の暗号化データは、現在の Game.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断します。\r\n\r\n %s",
                              {Wide(decision.firstName)}),
                L"Error!");
        return false;
      case ListingStop::None:
        break;
    }
    // From here on the path only serves the message below. The code of the listing takes the place
    // of the folder code, so the checks that follow treat a folder and a single archive alike.
    archivePath = DataFolder + decision.lastArchive;
    code = decision.code;
  }
  // These two kinds use a built-in key text in place of the one read from the name file. Other
  // codes keep the text already in keyText.
  if (code == kArchiveFormatPlain || code == kArchiveFormatKind300) keyText = BuiltInArchiveKeyText(code);
  if (code == kArchiveFormatNotArchive || code == kArchiveFormatOldVersion) {
    ShowBox(nullptr,
            FormatStartMessage(L"以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n %s",
                          {Wide(archivePath)}),
            L"Error!");
    return false;
  }
  return true;
}

void ApplyScreenValues(int32_t depth) {
  const GameBasicData& data = GameBasicDataRecord;
  const int32_t tile = data.ByteOrZero(kBasicByteTileSize);
  // A tile size other than these four is ignored and TileSize keeps its present value.
  if (tile == 48 || tile == 40 || tile == 32 || tile == 16) TileSize = tile;
  const ScreenValues screen = ComputeScreenValues(data.Number(kBasicNumberScreenWidth),
                                                  data.Number(kBasicNumberScreenHeight),
                                                  data.ByteOrZero(kBasicByteScreenSizeMode) >= 1);
  ScreenScale = screen.scale;
  // The stored size is the scaled one: a computed width of 320 with a scale of 2 gives a
  // ScreenWidth of 640.
  ScreenWidth = screen.width * screen.scale;
  ScreenHeight = screen.height * screen.scale;
  for (int32_t option = kFirstSwitchOption; option <= kLastSwitchOption; ++option)
    if (static_cast<size_t>(option) < GameBasicDataRecord.basicBytes.size())
      GameBasicDataRecord.basicBytes[static_cast<size_t>(option)] = 1;
  DiVod::GraphicsConfig_SetScreenMode(ScreenWidth, ScreenHeight, depth, 60);
  DiVod::Window_SetResizable(1, 1);
  // The option is inverted for the library: the value 1 passes 0, and every other value passes 1.
  DiVod::GraphicsConfig_SetFullScreenScaling(data.ByteOrZero(kOptionSmoothScaling) == 1 ? 0 : 1, 0);
  FrameStep = FrameStepOfRate(data.ByteOrZero(kBasicByteFrameRate));
}

// Switches off the hardware drawing that PrepareStart turned on. It works only before
// Library_Start, which is why ApplyGameIni calls it. It also writes the Start mark, so the callers
// must not write it a second time.
void UseSoftwarePath() {
  WriteGameIni(1, 0);
  GameIni.SoftModeFlag = 1;
  DiVod::GraphicsConfig_SetUseHardware(0);
  DiVod::GraphicsConfig_SetUseDirect3D11(0);
  DiVod::GraphCreateSetting_SetUsePaletteTexture(0);
}

// Steps 22 to 26: Game.ini, the display and the start-failure guard.
void ApplyGameIni() {
  GameSystemState.ResetSystemState();
  // Start is a mark that survives a crash. ApplyGameIni writes 1 to the file, and
  // AfterLibraryStart, a reported library failure or ShutdownGame writes 0 again. Reading 1 here
  // therefore means that an earlier start ended between those points.
  int32_t start = 0;
  ReadGameIni(&start, &GameIni.SoftModeFlag, &GameIni.WindowModeFlag, &GameIni.SEandBGM, &FrameSkip);
  if (DesktopColorDepth == 24 && GameIni.WindowModeFlag == 1) {
    GameIni.WindowModeFlag = 0;
    ShowBox(nullptr,
            GetMessageTextW(L"24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。"),
            L"画面モード調整");
  }
  DiVod::DisplayInfo_GetDisplayCount();
  // Display_Number counts from 1 and the library's index from 0, so 2 becomes 1. Zero and negative
  // numbers pass -1.
  DiVod::GraphicsConfig_SetDisplayIndex(GameIni.Display_Number > 0 ? GameIni.Display_Number - 1 : -1);
  // The display under the mouse: the debug window keeps to its right edge.
  if (GameIni.Display_Number <= 0) RecordMonitorUnderMouse();
  // Every value but 1 starts full screen; -1 reads as 0. Neither gets a handling of its own (no
  // resolution policy, no maximised borderless window): games expect both to start full screen.
  DiVod::ChangeWindowMode(GameIni.WindowModeFlag == 1 ? 1 : 0);
  if (GameIni.Old_DirectX_Use == 1) DiVod::GraphicsConfig_SelectGraphicsApi(1);
  if (start == 1) {
    // After a failed start the window mode from the file is overridden, so the second
    // ChangeWindowMode call replaces the choice made above.
    GameIni.WindowModeFlag = 1;
    DiVod::ChangeWindowMode(1);
    ShowBox(nullptr,
            GetMessageTextW(L"前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。"),
            L"起動中です、初期化処理を行っています");
    UseSoftwarePath();
  } else if (GameIni.SoftModeFlag == kSoftModeOn) {
    UseSoftwarePath();
  } else {
    // Sets the Start mark for the hardware path. The 0 is the FrameSkip entry of the file; the
    // level that was read stays in the global FrameSkip, and ShutdownGame writes the level in
    // force.
    WriteGameIni(1, 0);
  }
}

// Registers the *.ttf and *.ttc files of the current folder; names enter the list with prefix.
void RegisterFontsHere(const std::wstring& prefix) {
  for (const wchar_t* pattern : {L"*.ttf", L"*.ttc"}) {
    for (const std::wstring& name : ListFiles(pattern)) {
      // The font is added by its bare name from the current folder, but the list keeps the name as
      // seen from the game folder. RemovePrivateFonts needs that second form.
      AddPrivateFont(name);
      PrivateFontFiles.push_back(prefix + name);
    }
  }
}

}  // namespace

void RegisterPrivateFonts(const std::wstring& programFolder) {
  PrivateFontFiles.clear();
  SetCurrentFolder(programFolder);
  RegisterFontsHere(L"");
  // A game packed as a single archive may have no data folder; its fonts are then skipped.
  if (SetCurrentFolder(Wide(DataFolderPath))) RegisterFontsHere(Wide(DataFolder));
  SetCurrentFolder(Wide(GameFolder));
}

void RemovePrivateFonts() {
  // The listed names are relative to the game folder, so it must be the current folder for them to
  // be found.
  SetCurrentFolder(Wide(GameFolder));
  for (const std::wstring& name : PrivateFontFiles) RemovePrivateFont(name);
}

void PreloadArchives() {
  PreloadedArchives.clear();
  int64_t budget = PreloadBudget(MemorySource != nullptr ? MemorySource() : AvailablePhysicalMemory());
  const std::string single = GameFolder + SingleArchiveName(DataFolder, ArchiveExtension);
  // Once the single archive exists the data folder is not considered, even when the archive does
  // not fit or its preload fails.
  if (PathExists(Wide(single))) {
    const int64_t size = DiVod::File_GetSizeByPath(single.c_str());
    if (PreloadFits(size, budget) && DiVod::Archive_Preload(single.c_str(), 0) >= 0) PreloadedArchives.push_back(single);
    return;
  }
  if (!SetCurrentFolder(Wide(DataFolderPath))) return;
  for (const std::wstring& name : ListFiles(L"*" + Wide(ArchiveExtension))) {
    const std::string path = DataFolderPath + WideToUtf8(name);
    const int64_t size = DiVod::File_GetSizeByPath(path.c_str());
    // Skips one archive without ending the loop, because a smaller one later may still fit. With a
    // budget of 600 MB and sizes of 400, 300 and 150 MB, the first leaves 200, the second is
    // passed over and the third leaves 50.
    if (!PreloadFits(size, budget)) continue;
    budget -= size;
    if (DiVod::Archive_Preload(path.c_str(), 0) >= 0) PreloadedArchives.push_back(path);
    // Reading large archives takes time, so window messages are handled between them to keep the
    // window responding.
    DiVod::Library_ProcessMessages();
  }
  SetCurrentFolder(Wide(GameFolder));
}

void StartMidiPlayer(const std::wstring& folder) {
  if (GameBasicDataRecord.ByteOrZero(kOptionMidiUsed) != 1) return;
  if (GameMidiPlayer.module == nullptr && !LoadMidiPlayerLibrary(folder)) {
    // The answer of the box is not used: Cancel goes on without MIDI just as OK does.
    ShowBox(nullptr,
            GetMessageTextW(L"実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。"),
            L"初期化失敗", MB_OKCANCEL);
    // ShutdownGame looks at this global and skips the MIDI clean-up when it is 0. The player
    // object keeps a flag of its own, which is cleared along with it.
    MidiAvailable = 0;
    GameMidiPlayer.MidiAvailable = 0;
    return;
  }
  if (GameMidiPlayer.module == nullptr) return;
  EnsureMidiPlayer().OpenDevice(GameBasicDataRecord.ByteOrZero(kOptionMidiDevice) == 0 ? -1 : -1100);
}

namespace {

// Steps 1 to 21 up to the screen values; false after the message box.
bool PrepareStart(void* instance, const std::string& commandLine) {
  // The order carries dependencies. The command line supplies the test play flag and the data
  // folder, the message language must be set before the first box, and the archive extension and
  // key must be known to the library before Game.dat is read. The screen values come last because
  // they are taken from Game.dat.
  Instance = instance;
  ReadCommandLine(commandLine);
  DiVod::Log_SetFileOutput(TestPlayFlag);
  DiVod::SetNarrowCharCode(DiVod::kCharCodeUtf8);
  ChooseMessageLanguage();
  DesktopColorDepth = ScreenColorDepth();
  LogInTestPlay(L"Main 初期化開始\n");
  DiVod::Input_SetDirectInputUse(1);
  DiVod::Window_SetIconId(100);
  DiVod::GraphicsConfig_SetUseHardware(1);
  GameFolder = SetGameFolder();
  DataFolderPath = GameFolder + DataFolder;
  if (TestPlayFlag != 0 && PathExists(Wide(GameFolder + "Game_PosErrorStop.txt"))) StopOnPositionError |= 1;
  DiVod::Archive_SetUse(1);
  ApplyNetDownloadData();
  std::string keyText;
  if (!DiscoverGameData(keyText)) return false;
  // The library takes the extension without its leading dot, while ArchiveExtension keeps it for
  // file patterns: ".abc" is passed as "abc". An empty extension is passed unchanged.
  DiVod::Archive_SetExtension(ArchiveExtension.c_str() + (ArchiveExtension.empty() ? 0 : 1));
  DiVod::Archive_SetKeyString(keyText.c_str());
  DiVod::Archive_SetFolderFirst(0);
  GameBasicDataRecord.LoadGameDat(DataFolderPath + kBasicDataFolder + kGameDatFileName, true);
  DiVod::GraphCreateSetting_SetUseAlphaImageFile(0);
  // Data versions up to and including 210 get the old volume curve; 211 is the first with the new
  // one.
  DiVod::Sound_SetOldVolumeCurve(GameBasicDataRecord.Number(kBasicNumberDataVersion) <= 210 ? 1 : 0);
  DiVod::Window_SetAlwaysRun(1);
  MidiAvailable = 1;
  LogInTestPlay(L"ゲーム基本情報ファイル読み込み完了\n");
  // Only a 16-bit desktop gets a 16-bit mode. All other depths, 24 included, ask for 32.
  ApplyScreenValues(DesktopColorDepth == 16 ? 16 : 32);
  return true;
}

bool StartLibrary() {
  ApplyGameIni();
  DiVod::Window_SetStyleMode(7);
  // The caption uses texts from Game.dat, which PrepareStart has loaded by now.
  UpdateWindowCaption(-1);
  DiVod::Window_SetScale(1.0, -1.0);
  if (DiVod::Library_Start() == -1) {
    ShowBox(nullptr,
            GetMessageTextW(L"起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。"),
            L"エラー");
    // The player has been told about this failure, for example a second copy of the game, so the
    // Start mark is cleared and the next start does not take it for a crash.
    WriteGameIni(0, 0);
    return false;
  }
  UpdateWindowCaption(0);
  // Eleven waits of 16 ms hold the start for at least about 176 ms.
  for (int32_t wait = 0; wait < 11; ++wait) DiVod::System_WaitMs(16);
  return true;
}

void AfterLibraryStart() {
  RegisterPrivateFonts(GetExeFolderW());
  PreloadArchives();
  DiVod::Window_SetHookProc(MainWindowHook);
  DiVod::GraphCreateSetting_SetUseTransColor(0);
  // Removes the log of the previous run. The name is relative to the current folder, which
  // registering the fonts and preloading leave at the game folder.
  DeleteFileW(L"Game_ErrorLog.txt");
  DiVod::Window_UseHookReturnValue(0);
  UpdateWindowCaption(1);
  if (DebugWindowWanted && GameIni.WindowModeFlag != 0) OpenDebugWindow(Instance);
  StartMidiPlayer(GetExeFolderW());
  // The library, fonts, archives and MIDI are up, so the Start mark goes back to 0. A crash before
  // this line makes the next start offer the software mode.
  WriteGameIni(0, 0);
  // This load serves the first title pass too: RunTitleRestart skips its own on that pass unless
  // test play is on.
  LoadDatabases(false);
  BuildDatabaseNameIndex();
}

void RunGameMode(MapScene& scene) { RunFrameLoop(scene); }

void RunNothing(MapScene&) {}

using RunModeEntry = void (*)(MapScene&);
// Indexed by RunMode: 0 does nothing and 1 runs the frame loop. The value -1 is no index, so
// GameMain checks the range before using the table.
constexpr RunModeEntry RunModeTable[2] = {RunNothing, RunGameMode};

}  // namespace

// Hands back the source it replaces, so a caller can reinstate it afterwards.
AvailableMemorySource SetAvailableMemorySource(AvailableMemorySource source) {
  const AvailableMemorySource previous = MemorySource;
  MemorySource = source;
  return previous;
}

void MarkStartFailed() { ShutdownExitFailure = true; }

void UpdateWindowCaption(int32_t step) {
  std::string text;
  if (step < 0) {
    text = GetMessageText(L"<TITLE><TITLE_PLUS> 　　　　 F4:画面変更 / F8:情報変更");
    text = ReplaceAll(text, "<TITLE>", GameBasicDataRecord.basicTexts[kBasicTextTitle]);
    text = ReplaceAll(text, "<TITLE_PLUS>", GameBasicDataRecord.basicTexts[kBasicTextTitleAddition]);
    DiVod::Window_SetTitle(text.c_str());
    // Returns before the message handling below, because StartLibrary sets this caption before the
    // library has started.
    return;
  }
  std::string gauge;
  // Cells below the step are filled: step 2 gives two filled and two empty cells, and step 4 fills
  // the gauge.
  for (int32_t cell = 0; cell < 4; ++cell) gauge += GetMessageText(cell < step ? L"■ " : L"□ ");
  text = ReplaceAll(std::string(GetMessageText(L"起動中です、初期化処理を行っています")) + " <GUAGE>", "<GUAGE>", gauge);
  DiVod::Window_SetTitle(text.c_str());
  DiVod::Library_ProcessMessages();
}

// Works in a fixed order: graphics and sound are dropped, data files are read again, the state
// objects are replaced by fresh ones, and only then are start values written into them. A value
// set before its object is replaced would be lost. firstPass only decides whether the databases
// need loading again.
bool RunTitleRestart(MapScene& scene, bool firstPass) {
  DiVod::DrawScreen_SetTarget(-2);
  // The caches and pictures refer to library images, so they are emptied around the deletion of
  // all handles. The work screens are handles as well and have to be created again before the
  // scene loads its window graphics.
  GameGraphicCache.ClearGraphicCache();
  DiVod::GraphHandle_DeleteAll();
  DiVod::SoftImage_DeleteAll();
  GameScreenMask.ClearScreenMask();
  GameRuntimeState.CreateWorkScreens();
  ClearPictures(true);
  scene.LoadSceneWindowGraphics();

  const std::string gameDat = DataFolderPath + kBasicDataFolder + kGameDatFileName;
  // Game.dat of the data folder comes first; the one in the game folder is read only when that
  // load returns 0.
  if (GameBasicDataRecord.LoadGameDat(gameDat, false) == 0)
    GameBasicDataRecord.LoadGameDat(GameFolder + kGameDatFileName, true);
  DrawingSampleFilter = GameBasicDataRecord.ByteOrZero(kOptionSmoothScaling);
  AlwaysRunValue = GameBasicDataRecord.ByteOrZero(kBasicByteKeepRunningInactive);
  DiVod::Window_SetAlwaysRun(AlwaysRunValue);
  DiVod::Window_SetCursorVisible(GameSystemState.cursorShown);

  CommonEventNameIndex.clear();
  CommonImportIndex.clear();
  ResizeCommonEventList(1);
  if (LoadCommonEvents(kCommonEventFile) == 0) {
    ShowBox(DiVod::Window_GetMainHandle(),
            FormatStartMessage(L"以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s",
                          {Wide(DataFolderPath + "BasicData/CommonEvent.dat")}),
            L"Error!");
    // The state is only partly rebuilt at this point, so the caller must not enter the main loop.
    // GameMain marks the failure and shuts down.
    return false;
  }
  RebuildCommonEventNameIndex();
  UpdateWindowCaption(2);

  for (int32_t kind = kSoundKindBgm; kind <= kSoundKindSe; ++kind) GameSoundManager.PlaySound(kind, -1, 0, 0, 0);
  for (int32_t pass = 0; pass < 3; ++pass) GameSoundManager.UpdateSoundFades();
  DiVod::Sound_DeleteAll();
  // The old manager is kept until its sounds have been stopped and deleted. The new one needs its
  // tables sized before the fades are updated.
  GameSoundManager = SoundManager();
  GameSaveManager = SaveManager();
  GameSoundManager.SizeSoundTables();
  GameSoundManager.UpdateSoundFades();

  // A load or a replay start stopped the interpreters until the game state is rebuilt: it is.
  StateReloadFlag = false;
  RestartInputReplay();
  // AfterLibraryStart has already loaded the databases for the first pass. Later passes load them
  // again, and test play does so on every pass.
  if (!firstPass || TestPlayFlag != 0) LoadDatabases(false);

  GameFontHandleCache.SelectDefaultFont();
  GameFontHandleCache.LoadIcons();
  GameRuntimeState.CreateWorkScreens();
  // Clears the whole runtime state, which is why RunMode, the transfer target and infoMode are set
  // further down.
  GameRuntimeState = RuntimeState();
  for (int32_t type = 1; type <= 3; ++type) {
    const int32_t rows = SystemDatabase.HasTable(type)
                             ? static_cast<int32_t>(SystemDatabase.tables[static_cast<size_t>(type)].rows.size())
                             : 0;
    // The count is the number of rows less 10: 25 rows give 15 and 4 rows give -6. A missing or
    // empty table gives -11. The array starts at 0 while the table types start at 1.
    GameRuntimeState.SoundEntryCount[static_cast<size_t>(type - 1)] = rows > 0 ? rows - 10 : -11;
    GameRuntimeState.RegistrationSlot[static_cast<size_t>(type - 1)] = 0;
  }
  // The old game's interpreters end before its variables and database do: a string input still
  // running is finished as cancelled into the old game, not into the new one.
  GameSystemState = SystemState();
  GameCurrentMap = CurrentMap();
  ChangeableDatabase = Database();
  ChangeableDatabase.kind = kChangeableDatabaseKind;
  // Read from its file on every pass, so changes made by the previous game do not reach the new
  // one.
  LoadDatabaseFile(ChangeableDatabase, "BasicData/CDataBase");

  GameVariableStore = VariableStore();
  GamePlayer = Game_Player();
  GamePlayer.SetCharacterGraphic(GameBasicDataRecord.basicTexts[kBasicTextPlayerGraphic]);
  GamePictureList = PictureList();
  ResetInputState();
  // The fresh store has to be linked to the system state before system variables are written
  // through it. The pointer stays valid across restarts because GameSystemState is assigned in
  // place.
  GameVariableStore.systemState = &GameSystemState;
  for (int32_t number = 1; number <= 4; ++number) GameVariableStore.WriteSystemVariable(number, -1);

  GamePlayer.tallCollision = GameBasicDataRecord.ByteOrZero(kBasicByteTallCollision) == 1;
  // Positions count half tiles, so a step of 2 moves a whole tile and a step of 1 half a tile.
  GamePlayer.stepSize = GameBasicDataRecord.ByteOrZero(kBasicByteWholeTileMovement) == 1 ? 2 : 1;
  const int32_t patterns = GameBasicDataRecord.ByteOrZero(kBasicByteAnimationPatterns);
  if (patterns == 3 || patterns == 5) {
    // The standing pattern is the middle one, counted from 0: 1 of 3 patterns, 2 of 5. Other
    // counts keep the player's default.
    GamePlayer.pattern = static_cast<int16_t>(patterns == 3 ? 1 : 2);
    GamePlayer.standPattern = GamePlayer.pattern;
  }
  // The level comes from Game.ini and may be any number: 7 becomes 2 and -1 becomes 0.
  FrameSkip = std::clamp(FrameSkip, 0, 2);
  GameSystemState.SetFrameSkip(FrameSkip);

  GameRuntimeState.RunMode = 1;
  GameCurrentMap.mapId = -1;
  GameRuntimeState.transferPending = false;
  GameRuntimeState.transferMapId = SystemDatabase.ReadDatabaseInt(kStartPositionType, 0, 0);
  // The database holds whole tiles and the engine half tiles, so a start column of 5 becomes 10.
  GameRuntimeState.transferX = SystemDatabase.ReadDatabaseInt(kStartPositionType, 0, 1) * 2;
  GameRuntimeState.transferY = SystemDatabase.ReadDatabaseInt(kStartPositionType, 0, 2) * 2;
  GameRuntimeState.CreateWorkScreens();
  LoadTileSets(GameCurrentMap.tileSets);
  if (TestPlayFlag != 0) {
    // In test play the databases were loaded again above, so the name index is built anew from
    // them.
    BuildDatabaseNameIndex();
    GameRuntimeState.infoMode = 1;
  } else {
    GameRuntimeState.infoMode = -10;
  }
  UpdateWindowCaption(3);
  PrecompileCommonEvents();
  UpdateWindowCaption(4);
  GameSystemState.mainInterpreter.ResetInterpreter(1);
  // Every database gets links to all three, itself included. This follows the replacement of
  // ChangeableDatabase, so that assignment cannot overwrite the links.
  for (Database* database : {&SystemDatabase, &UserDatabase, &ChangeableDatabase}) {
    database->systemLink = &SystemDatabase;
    database->userLink = &UserDatabase;
    database->changeableLink = &ChangeableDatabase;
  }
  return true;
}

int32_t GameMain(void* instance, const std::string& commandLine) {
  InstallShellServices();
  // A missing database file ends the game through the orderly shutdown.
  SetDatabaseLoadExitFunction([](int) {
    // The mark has to come first: ShutdownGame does not return, and it reads the mark for the exit
    // code.
    MarkStartFailed();
    ShutdownGame();
  });
  if (!PrepareStart(instance, commandLine)) return kStartFailed;
  if (!StartLibrary()) return kStartFailed;
  AfterLibraryStart();
  {
    auto scene = std::make_unique<MapScene>();
    InstallPictureImageMaintenance();
    LogInTestPlay(L"タイトル処理開始\n");
    bool firstPass = true;
    while (true) {
      if (!RunTitleRestart(*scene, firstPass)) {
        MarkStartFailed();
        ShutdownGame();
      }
      firstPass = false;
      bool backToTitle = false;
      while (!backToTitle) {
        // A result other than 0 ends the main loop before another pass is run, and GameMain
        // reports a normal end.
        if (DiVod::Library_ProcessMessages() != 0) return 0;
        const int32_t mode = GameRuntimeState.RunMode;
        // Keeps the table index within 0 and 1; any other mode runs no entry in this pass.
        if (mode == 0 || mode == 1) RunModeTable[mode](*scene);
        // RunMode is read afresh because the entry may have changed it. A 0 leaves the inner loop,
        // and the outer one then calls RunTitleRestart, which sets it back to 1.
        if (GameRuntimeState.RunMode == 0) {
          GameRuntimeState.sceneReloadRequest = true;
          backToTitle = true;
        } else if (GameRuntimeState.RunMode == -1) {
          return 0;
        }
      }
    }
  }
}

void ShutdownGame() {
  if (DebugWindowOpen != 0) CloseDebugWindow();
  GameDownloadJob.CancelDownload();
  for (const std::string& path : PreloadedArchives) DiVod::Archive_ReleasePreload(path.c_str());
  // Game.ini keeps the level in force, which the release below would put back to the global one.
  const int32_t frameSkipLevel = GameSystemState.FrameSkipLevel();
  // The engine's own objects go first, while the library handles they use still exist. The calls
  // that follow delete what is left, and Library_End comes after all of them.
  ReleaseEngineObjects();
  DiVod::MaskScreen_Delete();
  DiVod::GraphHandle_DeleteAll();
  DiVod::SoftImage_DeleteAll();
  DiVod::Font_DeleteAll();
  DiVod::Sound_DeleteAll();
  if (MidiAvailable == 1) {
    EnsureMidiPlayer();
    MidiClearList();
  }
  // A start that ended before Game.ini was read keeps the player's file as it is.
  if (GameIniWasRead()) WriteGameIni(0, frameSkipLevel);
  DiVod::System_WaitMs(100);
  RemovePrivateFonts();
  DiVod::Library_End();
  EndProcess(ShutdownExitFailure ? 1 : 0);
}
