/*
 * Carries out one system operation per call, picked by argument 1 of the interpreter's current
 * command. The file operations take their text from the command's first string and check each path
 * before touching the disk, while the chip image operation parses that text into parallel lists in
 * the global system state. The media library calls and the program's start and end go through one
 * replaceable table, which is completed with defaults each time it is set. Refused operations show
 * at most an error box, and the event goes on either way.
 */
#include "engine/interpreter/system_command.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/engine_utilities.h"
#include "engine/data/saturating_arithmetic.h"
#include "engine/data/system_calls.h"
#include "engine/data/text_conversion.h"
#include "engine/interpreter/command_dispatch.h"
#include "engine/interpreter/command_interpreter.h"
#include "engine/interpreter/location_text.h"
#include "engine/interpreter/system_command_calls.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/runtime_state.h"
#include "engine/state/system_state.h"
#include "media/font/font_handle.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/screen_save.h"
#include "media/sound/sound_handle.h"
#include "media/system/system_core.h"

namespace {

// These values are matched against argument 1 of stored commands, so renumbering one changes what
// existing events do.
enum SubCommand : int32_t {
  kRestart = 14,
  kCreateFolder = 16,
  kScreenshot = 17,
  kCopyFile = 18,
  kChipImages = 20,
};

constexpr int32_t kJpegQuality = 95;

void DeleteAllHandles() {
  DiVod::GraphHandle_DeleteAll();
  DiVod::Sound_DeleteAll();
  DiVod::Font_DeleteAll();
}
void EndLibrary() { DiVod::Library_End(); }
void EndProcess(int32_t code) { DiVod::System_EndProcessAfterShutdown_PF(code); }
// The rectangle starts at the origin, so width and height also serve as its far corner.
int32_t SaveScreenJpeg(int32_t width, int32_t height, const std::string& file, int32_t quality) {
  return DiVod::DrawScreen_SaveToFileW(0, 0, width, height, Utf8ToWide(file), DiVod::ScreenSave_Jpeg, quality,
                                       1, 0);
}

// Fills the five members that are called without a null test. The other three stay null when
// unset, and RestartProgram tests them before each call, so a new member needs either a default
// here or a test there.
SystemCommandServices WithDefaults(SystemCommandServices services) {
  if (services.deleteAllHandles == nullptr) services.deleteAllHandles = DeleteAllHandles;
  if (services.libraryEnd == nullptr) services.libraryEnd = EndLibrary;
  if (services.startProgram == nullptr) services.startProgram = SystemStartProgram;
  if (services.endProcess == nullptr) services.endProcess = EndProcess;
  if (services.saveScreenJpeg == nullptr) services.saveScreenJpeg = SaveScreenJpeg;
  return services;
}

// Starts out complete, so the sub-commands work even if SetSystemCommandServices is not called.
SystemCommandServices g_services = WithDefaults(SystemCommandServices());

// Decimal text as the setting reads it: blanks, tabs and line ends may stand before the number.
int32_t ReadDecimal(std::string_view text) { return ReadLeadingDecimal(text, kBlanksWithLineEnds); }

// The text up to the separator; rest becomes the text after it, or keepWithout/empty when none.
std::string_view TakeField(std::string_view& rest, char separator, bool keepWhenMissing) {
  const size_t at = rest.find(separator);
  if (at == std::string_view::npos) {
    const std::string_view field = rest;
    // With keepWhenMissing the text stays in rest, so the next call returns the same field again.
    if (!keepWhenMissing) rest = std::string_view();
    return field;
  }
  const std::string_view field = rest.substr(0, at);
  // A separator at the very end is fine: at + 1 then equals the size and substr gives an empty
  // view.
  rest = rest.substr(at + 1);
  return field;
}

// Needs a current command, which ExecuteSystemCommand has checked. A command without strings gives
// empty text. Only folder creation asks for the unconverted text, so text codes in a folder name
// stay as written.
std::string Operand(CommandInterpreter& interpreter, bool converted) {
  const EventCommand& command = *interpreter.currentCommand;
  const std::string text = command.stringArgs.empty() ? std::string() : command.stringArgs[0];
  if (!converted) return text;
  return ConvertTextCodes(text, interpreter.commonEventId, interpreter.mapId, interpreter.mapEventId,
                          kTextCodesName);
}

// False after the folder report when the path may leave the game folder.
bool CheckInsideGameFolder(const std::string& path) {
  if (IsPathInsideGameFolder(1, path)) return true;
  ShowErrorBox(OutsideGameFolderText(), path, ProcessLocationText());
  return false;
}

void CreateFolder(CommandInterpreter& interpreter) {
  const std::string path = Operand(interpreter, false);
  if (!CheckInsideGameFolder(path)) return;
  // CreateDirectoryW makes only the last folder of a path, so its parents must exist already. The
  // result is dropped, and an existing folder passes silently.
  SystemCreateFolder(Utf8ToWide(path));
}

void SaveScreenshot(CommandInterpreter& interpreter) {
  const std::string file = Operand(interpreter, true);
  if (!CheckInsideGameFolder(file)) return;
  g_services.saveScreenJpeg(ScreenWidth, ScreenHeight, file, kJpegQuality);
}

// The destination is replaced only by a whole copy (CopyFileWhole), as every rewritten file is.
// Nothing is touched when the source is missing or is the destination itself.
void CopyGameFile(CommandInterpreter& interpreter) {
  const std::string text = Operand(interpreter, true);
  // The first ">>" splits the text: in "a.txt>>b.txt" it is found at 5, so the source is the first
  // 5 characters and the destination starts at 7. A later ">>" stays part of the destination.
  const size_t separator = text.find(">>");
  if (separator == std::string::npos) {
    ShowErrorBox("[Copy Error] Not found \">>\"", ProcessLocationText(), "");
    return;
  }
  const std::string source = text.substr(0, separator);
  const std::string destination = text.substr(separator + 2);
  // A refused source ends the test, so at most one error box appears.
  if (!CheckInsideGameFolder(source) || !CheckInsideGameFolder(destination)) return;
  const std::wstring from = Utf8ToWide(source);
  const std::wstring to = Utf8ToWide(destination);
  // Folders are refused as a source too. The identity test also catches two spellings of one path,
  // and it is false for a destination that does not exist yet, so a new file can be made.
  if (!SystemPathExists(from) || SystemPathIsDirectory(from) || SystemIsSameFile(from, to)) return;
  CopyFileWhole(from, to);
}

// The lists share one index per chip, so they are emptied together.
void ClearChipImageSettings() {
  SystemState& state = GameSystemState;
  state.mapSettingFileNames.clear();
  state.mapSettingOffsetsX.clear();
  state.mapSettingOffsetsY.clear();
  state.mapSettingFrameCounts.clear();
  state.mapSettingFrameIntervals.clear();
  state.mapSettingSizes.clear();
}

void SetChipImages(CommandInterpreter& interpreter) {
  const std::string text = Operand(interpreter, true);
  // Compared after text conversion and by exact case, so a string variable may supply the word.
  if (text == "RESET") {
    ClearChipImageSettings();
    return;
  }
  ChipImageSetting setting;
  if (!ParseChipImageSetting(text, setting)) {
    ShowErrorBox("[MapSetting Error] Not found \"=>\"", ProcessLocationText(), "");
    return;
  }
  if (setting.chip < 1) return;
  // Tested before the lists grow, because the number comes from event text and sets their length.
  // Outside test play the setting is dropped without a message.
  if (setting.chip > kLargestChipImageNumber) {
    if (TestPlayFlag != 0) {
      ShowErrorBox(
          FormatText(GetMessageText(L"[MapSetting Error] %d を超えるチップ番号です: %d"), kLargestChipImageNumber,
                     setting.chip),
          ProcessLocationText(), "");
    }
    return;
  }
  SystemState& state = GameSystemState;
  // Entries sit one past the chip number: chip 5 uses index 6, so the lists need at least 7
  // entries.
  const size_t index = static_cast<size_t>(setting.chip) + 1;
  if (index >= state.mapSettingFileNames.size()) {
    const size_t size = index + 1;
    state.mapSettingFileNames.resize(size);
    state.mapSettingOffsetsX.resize(size, 0);
    state.mapSettingOffsetsY.resize(size, 0);
    state.mapSettingFrameCounts.resize(size, 0);
    state.mapSettingFrameIntervals.resize(size, 0);
  }
  // Lists restored from an older save may be shorter than the names.
  for (std::vector<int32_t>* list : {&state.mapSettingOffsetsX, &state.mapSettingOffsetsY,
                                     &state.mapSettingFrameCounts, &state.mapSettingFrameIntervals}) {
    if (list->size() <= index) list->resize(index + 1, 0);
  }
  state.mapSettingFileNames[index] = setting.file;
  state.mapSettingOffsetsX[index] = setting.x;
  state.mapSettingOffsetsY[index] = setting.y;
  state.mapSettingFrameCounts[index] = setting.frames;
  state.mapSettingFrameIntervals[index] = setting.wait;
  GameRuntimeState.tileImagesChanged = true;
}

}  // namespace

// Returns the table that was in force, so a caller can put it back later. Null members of the new
// one take their defaults.
SystemCommandServices SetSystemCommandServices(const SystemCommandServices& services) {
  const SystemCommandServices previous = g_services;
  g_services = WithDefaults(services);
  return previous;
}

const SystemCommandServices& GetSystemCommandServices() { return g_services; }

// For "a.png=>5,8,16/4,10" the file is "a.png", the chip 5, the offsets 8 and 16, the frame count
// 4 and the wait 10. Without an arrow the setting is left untouched.
bool ParseChipImageSetting(const std::string& text, ChipImageSetting& setting) {
  const size_t arrow = text.find("=>");
  if (arrow == std::string::npos) return false;
  setting.file = text.substr(0, arrow);
  std::string_view rest = std::string_view(text).substr(arrow + 2);
  // The first two fields stay in place when no comma follows, so "a.png=>7" reads 7 as chip, x and
  // y alike.
  const std::string_view f1 = TakeField(rest, ',', true);
  const std::string_view f2 = TakeField(rest, ',', true);
  const std::string_view f3 = TakeField(rest, '/', false);
  const std::string_view f4 = TakeField(rest, ',', false);
  const std::string_view f5 = TakeField(rest, ',', false);
  setting.chip = ReadDecimal(f1);
  setting.x = ReadDecimal(f2);
  setting.y = ReadDecimal(f3);
  const int32_t frames = ReadDecimal(f4);
  const int32_t wait = ReadDecimal(f5);
  setting.frames = frames > 0 ? frames : 1;
  setting.wait = wait > 0 ? wait : 1;
  return true;
}

// The order matters: whatever uses the library goes first, then the library, then the new program
// starts, and this process ends last.
void RestartProgram() {
  if (DebugWindowOpen != 0 && g_services.closeDebugWindow != nullptr) g_services.closeDebugWindow();
  // Objects that hold library handles go before the library ends, not after it at exit.
  if (g_services.releaseProcessObjects != nullptr) g_services.releaseProcessObjects();
  g_services.deleteAllHandles();
  g_services.libraryEnd();
  if (g_services.writeGameIni != nullptr) g_services.writeGameIni(0, GameSystemState.FrameSkipLevel());
  SystemSetCurrentFolder(Utf8ToWide(GameFolder));
  for (const std::wstring& font : PrivateFontFiles) SystemRemovePrivateFont(font);
  // Must come before endProcess, whose default does not come back. If a replacement does return,
  // the event continues with the library already ended.
  g_services.startProgram(SystemExecutablePath(), Utf8ToWide(CommandLineText));
  g_services.endProcess(0);
}

bool ExecuteSystemCommand(CommandInterpreter& interpreter) {
  // The helpers below dereference the current command without a test of their own.
  if (interpreter.currentCommand == nullptr) return true;
  switch (CommandArg(*interpreter.currentCommand, 1)) {
    case kRestart:
      RestartProgram();
      break;
    case kCreateFolder:
      CreateFolder(interpreter);
      break;
    case kScreenshot:
      SaveScreenshot(interpreter);
      break;
    case kCopyFile:
      CopyGameFile(interpreter);
      break;
    case kChipImages:
      SetChipImages(interpreter);
      break;
    default:
      break;
  }
  return true;
}
