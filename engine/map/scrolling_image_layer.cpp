/*
 * Keeps one wrapped full-screen image in step with the system state. Settings hands out references
 * into that state, so Reload and LoadFromText read the request and write results back through the
 * same struct. Draw compares the layer's own number with the state's, loads on a difference, then
 * splits the image into four pieces at the current offset. Update works out that offset from
 * speed, map scroll and shake; apart from the one step that ends a successful Reload, Draw does
 * not move the image.
 */
#include "engine/map/scrolling_image_layer.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/engine_utilities.h"
#include "engine/map/current_map.h"
#include "engine/map/map_arithmetic.h"
#include "engine/presentation/graphic_cache.h"
#include "engine/presentation/text_codes.h"
#include "engine/state/engine_globals.h"
#include "engine/state/error_report.h"
#include "engine/state/event_runtime_state.h"
#include "engine/state/game_ini_settings.h"
#include "engine/state/system_state.h"
#include "media/graphics/draw_graph.h"
#include "media/graphics/draw_state.h"
#include "media/graphics/graph_handle.h"

namespace {

// System database type of the panorama and fog images: file name, speed x, speed y, parallax.
constexpr int32_t kLayerImageType = 13;
constexpr int32_t kParallaxFieldCount = 4;
constexpr int32_t kNumberNone = -1;
constexpr int32_t kNumberFileImage = -2;
constexpr int32_t kParallaxLimit = 999;
constexpr int32_t kBlendNone = 0, kBlendAlpha = 1, kBlendAdd = 2, kBlendSubtract = 3, kBlendMultiply = 4;

// Text without a leading number gives 0, and characters after the number are ignored. Reading 64
// bits first lets a value too large for 32 bits be saturated.
int32_t DecimalValue(const std::string& text) {
  return SaturateToInt32(std::strtoll(text.c_str(), nullptr, 10));
}

// One of the four wrapped pieces of the image: its source rectangle and its top-left on screen.
struct WrappedPiece {
  int32_t sourceX, sourceY, width, height, screenX, screenY;
};

}  // namespace

ScrollingLayerSettings PanoramaLayer::Settings() const {
  SystemState& state = GameSystemState;
  return {state.panoramaNumber,
          state.panoramaSpeedX,
          state.panoramaSpeedY,
          state.panoramaParallax,
          state.panoramaFileName,
          GameEventRuntimeState.panoramaChanged};
}

ScrollingLayerSettings FogLayer::Settings() const {
  SystemState& state = GameSystemState;
  return {state.fogNumber,
          state.fogSpeedX,
          state.fogSpeedY,
          state.fogParallax,
          state.fogFileName,
          GameEventRuntimeState.fogChanged};
}

int32_t ScrollingImageLayer::WholeGraph() const {
  if (imageEntry < 0 || imageEntry >= static_cast<int32_t>(GameGraphicCache.graphLists.size())) return -1;
  const std::vector<int32_t>& graphs = GameGraphicCache.graphLists[static_cast<size_t>(imageEntry)];
  return graphs.empty() ? -1 : graphs[0];
}

void ScrollingImageLayer::Reload() {
  const ScrollingLayerSettings settings = Settings();
  // Reset before the first return, so that a load that fails or finds no name leaves no old image
  // or offset behind.
  positionX = positionY = accumulatorX = accumulatorY = 0;
  imageEntry = -1;
  width = height = 2;
  if (settings.number == kNumberNone) {
    settings.fileText.clear();
    number = kNumberNone;
    return;
  }
  std::string name;
  if (settings.number == kNumberFileImage) {
    name = RevertTextCodes(settings.fileText);
  } else if (settings.number >= 0) {
    name = SystemDatabase.ReadDatabaseString(kLayerImageType, settings.number, 0);
    settings.speedX = SystemDatabase.ReadDatabaseInt(kLayerImageType, settings.number, 1);
    settings.speedY = SystemDatabase.ReadDatabaseInt(kLayerImageType, settings.number, 2);
    if (SystemDatabase.GetDatabaseFieldCount(kLayerImageType) >= kParallaxFieldCount)
      settings.parallax = SystemDatabase.ReadDatabaseInt(kLayerImageType, settings.number, 3);
  }
  if (!name.empty()) {
    if (!GameGraphicCache.LoadGraphic(1, 1, 0, name)) {
      const wchar_t* key = IsFog() ? L"フォグ画像%d番に変更されましたが、画像がありません！"
                                   : L"遠景画像%d番に変更されましたが、画像がありません！";
      ShowErrorBox(FormatText(GetMessageText(key), settings.number), name, "");
      // The number is taken over although the load failed. Otherwise the next Draw would find the
      // same difference, try again and show the error box on each frame.
      settings.fileText.clear();
      number = settings.number;
      return;
    }
    imageEntry = GameGraphicCache.indexMap[name];
    DiVod::GraphHandle_GetSize(WholeGraph(), &width, &height);
    settings.fileText = name;
  }
  number = settings.number;
  if (number != kNumberNone && WholeGraph() >= 0) Update();
}

void ScrollingImageLayer::LoadFromText() {
  const ScrollingLayerSettings settings = Settings();
  // Cleared before any return, so one change of text is handled once, also when its image cannot
  // be loaded.
  settings.fileTextChanged = false;
  std::string name;
  if (settings.fileText.find('\n') == std::string::npos) {
    name = RevertTextCodes(settings.fileText);
  } else {
    std::string text = settings.fileText;
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::array<std::string, 4> lines;
    size_t found = 0, start = 0;
    // start may equal the text's length, so a line break at the very end still yields an empty
    // line: a name followed by one break counts as two lines and sets speed x to 0.
    while (found < lines.size() && start <= text.size()) {
      // The last line is the rest of the text.
      const size_t end =
          found + 1 == lines.size() ? text.size() : std::min(text.find('\n', start), text.size());
      lines[found++] = text.substr(start, end - start);
      start = end + 1;
    }
    name = RevertTextCodes(lines[0]);
    settings.fileText = name;
    if (found > 1) settings.speedX = DecimalValue(lines[1]);
    if (found > 2) settings.speedY = DecimalValue(lines[2]);
    if (found > 3) settings.parallax = std::clamp(DecimalValue(lines[3]), -kParallaxLimit, kParallaxLimit);
  }
  if (name.empty()) {
    // The layer's own number stays as it was. If it held an image, the next Draw sees the
    // difference and Reload clears the rest.
    settings.number = kNumberNone;
    return;
  }
  if (!GameGraphicCache.LoadGraphic(1, 1, 0, name)) {
    ShowErrorBox(GetMessageText(IsFog() ? L"フォグ画像が変更されましたが、以下の画像はありません！"
                                        : L"遠景画像が変更されましたが、以下の画像はありません！"),
                 name, "");
    imageEntry = -1;
    return;
  }
  imageEntry = GameGraphicCache.indexMap[name];
  DiVod::GraphHandle_GetSize(WholeGraph(), &width, &height);
  const int32_t scale = std::max(1, ScreenScale);
  const int32_t screenWidth = ScreenWidth / scale, screenHeight = ScreenHeight / scale;
  // A small image is reported but still used. The four pieces together cover one image size and no
  // more, so a smaller image leaves part of the screen bare.
  if (width < screenWidth || height < screenHeight) {
    const wchar_t* key =
        IsFog() ? L"変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"
                : L"変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)";
    ShowErrorBox(
        FormatText(GetMessageText(key), width, height, screenWidth, screenHeight), name,
        GetMessageText(L"このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"));
  }
  positionX = positionY = accumulatorX = accumulatorY = 0;
  settings.number = kNumberFileImage;
  // Both numbers change together. With the state's alone changed, the next Draw would run Reload
  // over the image just loaded.
  number = kNumberFileImage;
}

void ScrollingImageLayer::UpdateAxis(int32_t speed, int32_t size, int32_t mapScroll, int32_t shake,
                                     int32_t& accumulator, int32_t& position) const {
  // Size 640, speed 8, frame step 1, no parallax or shake: span is 5120, total 0 + 8 + 5120 =
  // 5128, u 10248 and the position 8. The stored total is 5128 - 10248 + 8 = -5112, one span below
  // 8, so the next frame reaches 16.
  const int64_t span = std::max<int64_t>(1, int64_t{size} * 8);
  const int64_t step = IsFog() ? speed / std::max(1, FrameStep) : int64_t{speed} * FrameStep;
  int64_t total = accumulator + step + span;
  const int32_t divisor = Settings().parallax;
  // The map scroll counts quarters of a pixel; the factor 2 turns them into eighths. A scroll of
  // 400 with divisor 2 gives -400, which is 50 pixels back. Divisor 0 means the image does not
  // follow the map.
  const int64_t parallax = divisor == 0 ? 0 : (-2 * int64_t{mapScroll}) / divisor;
  const int64_t u = total + parallax + shake + span;
  // Both the running scroll and the offset stay inside the image, whichever way the map jumped.
  const int64_t inside = WrapInto(u, span);
  // Taking u away removes this frame's parallax and shake from the total. They are worked out anew
  // on each update, and leaving them in would pile them up.
  if (u > span || u < 0) total = total - u + inside;
  accumulator = SaturateToInt32(total);
  position = static_cast<int32_t>(inside);
}

void ScrollingImageLayer::Update() {
  const ScrollingLayerSettings settings = Settings();
  if (settings.number == kNumberNone || WholeGraph() < 0) return;
  const CurrentMap& map = GameCurrentMap;
  UpdateAxis(settings.speedX, width, map.scrollX, map.shakeOffset[0], accumulatorX, positionX);
  UpdateAxis(settings.speedY, height, map.scrollY, map.shakeOffset[1], accumulatorY, positionY);
}

void ScrollingImageLayer::SetBlendMode() const {
  const int32_t soft = GameIni.SoftModeFlag;
  if (!IsFog()) {
    if (soft == 0) DiVod::DrawState_SetBlendMode(kBlendNone, 255);
    if (soft == 1) DiVod::DrawState_SetBlendMode(kBlendAlpha, 254);
    return;
  }
  // The soft flag lowers the ceiling: with flag 1 an opacity of 255 becomes 254.
  const int32_t opacity = std::clamp(GameSystemState.fogOpacity, 0, std::max(0, 255 - soft));
  const int32_t kind = GameSystemState.fogBlendKind;
  const int32_t mode = kind <= 0   ? kBlendAlpha
                       : kind == 1 ? kBlendAdd
                       : kind == 2 ? kBlendSubtract
                                   : kBlendMultiply;
  DiVod::DrawState_SetBlendMode(mode, opacity);
}

void ScrollingImageLayer::Draw() {
  {
    const ScrollingLayerSettings settings = Settings();
    // Reload goes first and brings the two numbers into line. LoadFromText may then change the
    // state's number again, which is why it is read afresh below.
    if (number != settings.number) Reload();
    if (settings.fileTextChanged) LoadFromText();
  }
  const int32_t graph = WholeGraph();
  if (Settings().number == kNumberNone || graph < 0) return;
  SetBlendMode();
  if (int64_t{GameCurrentMap.zoom.percent} * std::max(1, ScreenScale) == 100) {
    DrawUnscaled(graph);
  } else {
    DrawZoomed(graph);
  }
}

void ScrollingImageLayer::DrawUnscaled(int32_t graph) const {
  const int32_t w = width, h = height, px = positionX / 8, py = positionY / 8;
  // With a 640 x 480 image and offsets of 100 and 0 pixels, the first piece shows the left 540
  // columns from x 100 and the third fills x 0 to 99 with the last 100 columns. The other two have
  // no height and are skipped.
  const WrappedPiece pieces[4] = {{0, 0, w - px, h - py, px, py},
                                  {w - px, h - py, px, py, 0, 0},
                                  {w - px, 0, px, h - py, 0, py},
                                  {0, h - py, w - px, py, px, 0}};
  for (const WrappedPiece& p : pieces) {
    if (p.width <= 0 || p.height <= 0) continue;
    DiVod::Draw2D_GraphRect(p.screenX, p.screenY, p.sourceX, p.sourceY, p.width, p.height, graph,
                            Transparency(), 0, 0);
  }
}

void ScrollingImageLayer::DrawZoomed(int32_t graph) const {
  const CurrentMap& map = GameCurrentMap;
  const int32_t scale = std::max(1, ScreenScale);
  const int32_t w = width, h = height;
  // A sliver of half a pixel or more is shown a whole pixel wide.
  const auto raised = [](int32_t position) { return position >= 4 && position <= 7 ? 8 : position; };
  const int64_t splitX = raised(positionX), splitY = raised(positionY);
  const int32_t px = static_cast<int32_t>(splitX / 8), py = static_cast<int32_t>(splitY / 8);
  const int64_t zoom = int64_t{map.zoom.percent} - 100;
  const int64_t cx = map.zoom.centreX, cy = map.zoom.centreY;
  const auto edgeX = [&](int64_t x) { return x * scale + (x - cx) * zoom * scale / 100; };
  const auto edgeY = [&](int64_t y) { return y * scale + (y - cy) * zoom * scale / 100; };
  // The seam is placed from the eighths, not from whole pixels: a split of 804 at scale 2 lands on
  // 201, where px = 100 would give 200. The zoom part still uses px.
  const int64_t x0 = edgeX(0), xs = splitX * scale / 8 + (px - cx) * zoom * scale / 100, xw = edgeX(w);
  const int64_t y0 = edgeY(0), ys = splitY * scale / 8 + (py - cy) * zoom * scale / 100, yh = edgeY(h);
  struct Stretched {
    WrappedPiece piece;
    int64_t x1, y1, x2, y2;
  };
  // Neighbouring pieces share the same xs and ys, so rounding cannot open a gap between them.
  const Stretched pieces[4] = {{{0, 0, w - px, h - py, 0, 0}, xs, ys, xw, yh},
                               {{w - px, h - py, px, py, 0, 0}, x0, y0, xs, ys},
                               {{w - px, 0, px, h - py, 0, 0}, x0, ys, xs, yh},
                               {{0, h - py, w - px, py, 0, 0}, xs, y0, xw, ys}};
  std::array<int32_t, 4> derived{-1, -1, -1, -1};
  for (size_t i = 0; i < 4; ++i) {
    const WrappedPiece& p = pieces[i].piece;
    if (p.width > 0 && p.height > 0)
      derived[i] = DiVod::GraphHandle_DeriveRect(p.sourceX, p.sourceY, p.width, p.height, graph);
  }
  for (size_t i = 0; i < 4; ++i) {
    if (derived[i] < 0) continue;
    const Stretched& s = pieces[i];
    DiVod::Draw2D_GraphStretched(SaturateToInt32(s.x1), SaturateToInt32(s.y1), SaturateToInt32(s.x2),
                                 SaturateToInt32(s.y2), derived[i], Transparency());
  }
  // Up to four graphs are derived per call; without this the handles would mount up frame by
  // frame.
  for (const int32_t handle : derived) {
    if (handle >= 0) DiVod::GraphHandle_Delete(handle);
  }
}
