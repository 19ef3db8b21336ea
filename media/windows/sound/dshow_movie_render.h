#pragma once

// The video renderers of the DirectShow kit. D_CBaseVideoRenderer holds one input pin, shows
// each sample at its time on the graph's clock (at once without a clock), keeps the first sample
// of a pause on show until the graph runs or stops, reports the end of the stream to the graph
// and passes position questions to the filter upstream. D_CMovieRender keeps every frame in
// memory for a movie handle: 32-bit colour, and Y and UV buffers for shader conversion.
#include <cstdint>

#include "media/image/base_image.h"
#include "media/windows/sound/dshow_filter_kit.h"

namespace DiVod {

class D_CBaseVideoRenderer;

class D_CRendererInputPin : public D_CBaseInputPin {
 public:
  explicit D_CRendererInputPin(D_CBaseVideoRenderer* renderer);
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;

 private:
  D_CBaseVideoRenderer* renderer_;
};

class D_CBaseVideoRenderer : public D_CBaseFilter {
 public:
  explicit D_CBaseVideoRenderer(const CLSID& classId);
  ~D_CBaseVideoRenderer() override;

  int GetPinCount() override { return 1; }
  D_CBasePin* GetPin(int) override { return &input_; }
  HRESULT QueryFilterInterface(REFIID id, void** out) override;
  void OnStateChanged() override;

  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;

  // The input pin's side of the stream.
  HRESULT ReceiveSample(IMediaSample* sample);
  HRESULT OnEndOfStream();
  void SetFlushing(bool flushing);
  // The type the input was connected with (valid while connected).
  const AM_MEDIA_TYPE& ConnectedType() const { return input_.ConnectedType(); }
  bool IsConnected() const { return input_.IsConnected(); }

 private:
  // Waits until the graph leaves the pause (true when it runs).
  bool WaitWhilePaused();
  // Waits for the sample's time; false when stopped or flushed meanwhile.
  bool WaitForTime(REFERENCE_TIME sampleStart);

  D_CRendererInputPin input_;
  D_CSeekingPassThru seeking_;
  HANDLE wake_;
  volatile bool flushing_ = false;
  bool endPending_ = false;
};

// The colour layouts a movie frame may arrive in, by format code.
enum MovieFormatCode : int {
  MovieFormat_RGB24 = 0,
  MovieFormat_RGB32 = 1,
  MovieFormat_YV12 = 2,
  MovieFormat_NV12 = 3,
  MovieFormat_YUY2 = 4,
  MovieFormat_UYVY = 5,
  MovieFormat_YVYU = 6,
  MovieFormat_NV11 = 7,
  MovieFormat_RGB565 = 8,
  MovieFormat_RGB555 = 9,
  MovieFormat_RGB8 = 10,
};

// The renderer's class id, 71771540-2017-11CF-AE26-0020AFD79767.
extern const CLSID CLSID_D_MovieRender;

class D_CMovieRender : public D_CBaseVideoRenderer {
 public:
  // The shader model decides at each media type whether Y and UV buffers are made (200 or more).
  explicit D_CMovieRender(int (*shaderModel)());
  ~D_CMovieRender() override;

  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;

  // The frame buffers are shared with the streaming thread: read them under this lock.
  D_CCritSec* FrameLock() { return &frameLock_; }
  // Points the image at the frame buffer in the colour format of the format code; false without
  // a frame buffer.
  bool BindFrameImage(BASEIMAGE* image);
  // Takes the new-frame flag (under the frame lock).
  bool TakeNewFrame();

  int mediaSet = 0;
  int yuvDisabled = 0;
  int rgbTaken = 0;
  int needsConversion = 0;
  int formatCode = 0;
  uint32_t palette[256] = {};
  uint8_t* frameBuffer = nullptr;
  uint8_t* yuvBuffer = nullptr;  // Y block, then the UV block
  volatile int newFrame = 0;
  int bottomUp = 0;
  int width = 0, height = 0, pitch = 0;
  int yWidth = 0, yHeight = 0, yPitch = 0;
  int uvWidth = 0, uvHeight = 0, uvPitch = 0;

 private:
  void FreeBuffers();
  int (*shaderModel_)();
  D_CCritSec frameLock_;
};

}  // namespace DiVod
