#pragma once

// The two full-screen image layers of the map scene: the panorama behind the map and the fog
// over it. Each shows one image that scrolls by itself, follows the map's scroll by a parallax
// divisor and the map's shake, wraps around seamlessly and follows the map zoom. The system
// state decides what is shown (a System database type-13 entry, a file named by text, or
// nothing); a layer only mirrors it and reloads when it changes. Offsets are in eighths of a
// pixel and are always kept inside the image, however far the map scrolls.

#include <cstdint>
#include <string>

// Where a layer's settings live in the system and event runtime state.
struct ScrollingLayerSettings {
  int32_t& number;
  int32_t& speedX;
  int32_t& speedY;
  int32_t& parallax;
  std::string& fileText;
  bool& fileTextChanged;
};

class ScrollingImageLayer {
 public:
  // -1 none, -2 an image named by file text, else a System database type-13 entry.
  int32_t number = -1;
  // Graphic cache entry (-1 none) and the image's size in pixels.
  int32_t imageEntry = -1;
  int32_t width = 0;
  int32_t height = 0;
  // Eighths of a pixel: the offset drawn this frame and the running scroll.
  int32_t positionX = 0;
  int32_t positionY = 0;
  int32_t accumulatorX = 0;
  int32_t accumulatorY = 0;

  virtual ~ScrollingImageLayer() = default;

  void Reload();
  void LoadFromText();
  void Update();
  void Draw();

 protected:
  // The fog scrolls by its speed divided by the frame step, the panorama by speed times it.
  virtual bool IsFog() const = 0;
  virtual ScrollingLayerSettings Settings() const = 0;

 private:
  void UpdateAxis(int32_t speed, int32_t size, int32_t mapScroll, int32_t shake, int32_t& accumulator,
                  int32_t& position) const;
  void SetBlendMode() const;
  int32_t WholeGraph() const;
  // The panorama covers what lies below it; the fog leaves its clear pixels out.
  int32_t Transparency() const { return IsFog() ? 1 : 0; }
  // The four wrapped pieces at their own size, or stretched between zoomed and scaled corners
  // (through derived graphs deleted after the draw).
  void DrawUnscaled(int32_t graph) const;
  void DrawZoomed(int32_t graph) const;
};

class PanoramaLayer : public ScrollingImageLayer {
 public:
  void ReloadPanorama() { Reload(); }
  void LoadPanoramaFromText() { LoadFromText(); }
  void UpdatePanorama() { Update(); }
  void DrawPanorama() { Draw(); }

 protected:
  bool IsFog() const override { return false; }
  ScrollingLayerSettings Settings() const override;
};

class FogLayer : public ScrollingImageLayer {
 public:
  void ReloadFog() { Reload(); }
  void LoadFogFromText() { LoadFromText(); }
  void UpdateFog() { Update(); }
  void DrawFog() { Draw(); }

 protected:
  bool IsFog() const override { return true; }
  ScrollingLayerSettings Settings() const override;
};
