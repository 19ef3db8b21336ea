// The video renderers of the DirectShow kit (see dshow_movie_render.h).
#include "media/windows/sound/dshow_movie_render.h"

#include <cstring>

#include "media/base/memory.h"
#include "media/image/color_data.h"
#include "media/image/shared_operations.h"
#include "media/image/yuv_convert.h"

namespace DiVod {

const CLSID CLSID_D_MovieRender = {0x71771540, 0x2017, 0x11cf, {0xae, 0x26, 0x00, 0x20, 0xaf, 0xd7, 0x97, 0x67}};

namespace {

// A FourCC subtype is the code in the first field followed by a fixed tail. The code's lowest byte
// is its first letter: 0x3131564E holds 4E 56 31 31, which reads NV11.
constexpr GUID FourCcSubtype(uint32_t code) {
  return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

// CheckMediaType and SetMediaType search the same table, so each subtype that is accepted also has
// a format code.
struct AcceptedSubtype {
  GUID subtype;
  MovieFormatCode code;
};
// In the order they are tested.
const AcceptedSubtype kAccepted[] = {
    {MEDIASUBTYPE_RGB8, MovieFormat_RGB8},     {MEDIASUBTYPE_RGB555, MovieFormat_RGB555},
    {MEDIASUBTYPE_RGB565, MovieFormat_RGB565}, {FourCcSubtype(0x3131564E), MovieFormat_NV11},
    {MEDIASUBTYPE_YVYU, MovieFormat_YVYU},     {MEDIASUBTYPE_UYVY, MovieFormat_UYVY},
    {MEDIASUBTYPE_YUY2, MovieFormat_YUY2},     {MEDIASUBTYPE_NV12, MovieFormat_NV12},
    {MEDIASUBTYPE_YV12, MovieFormat_YV12},     {MEDIASUBTYPE_RGB32, MovieFormat_RGB32},
    {MEDIASUBTYPE_RGB24, MovieFormat_RGB24},
};

// Relies on the YUV codes being one unbroken run in MovieFormatCode, 2 to 7; a new YUV layout has
// to stay inside it.
bool IsYuv(int code) { return code >= MovieFormat_YV12 && code <= MovieFormat_NV11; }

// Bytes a whole frame of the layout takes in a sample.
int64_t FrameBytes(int code, int width, int height, int pitch) {
  // At 640 x 480 the planar layouts take 12 bits a pixel, 460,800 bytes, and the packed ones 16
  // bits, 614,400 bytes. RGB rows are padded, so there the pitch counts instead of the width.
  switch (code) {
    case MovieFormat_YV12:
    case MovieFormat_NV12:
    case MovieFormat_NV11:
      return int64_t{width} * height * 3 / 2;
    case MovieFormat_YUY2:
    case MovieFormat_UYVY:
    case MovieFormat_YVYU:
      return int64_t{width} * 2 * height;
    default:
      return int64_t{pitch} * height;
  }
}

using ToXrgb = int (*)(const uint8_t*, int, int, BASEIMAGE*);
using ToPlanes = int (*)(const uint8_t*, int, int, uint8_t*, uint8_t*);
struct YuvFunctions {
  ToXrgb toXrgb;
  ToPlanes toPlanes;
};
// Meant for YUV codes only: whatever is not listed falls to the NV11 pair.
YuvFunctions YuvFunctionsOf(int code) {
  switch (code) {
    case MovieFormat_YV12: return {Yuv_YV12ToXRGB32, Yuv_YV12ToPlanes};
    case MovieFormat_NV12: return {Yuv_NV12ToXRGB32, Yuv_NV12ToPlanes};
    case MovieFormat_YUY2: return {Yuv_YUY2ToXRGB32, Yuv_YUY2ToPlanes};
    case MovieFormat_UYVY: return {Yuv_UYVYToXRGB32, Yuv_UYVYToPlanes};
    case MovieFormat_YVYU: return {Yuv_YVYUToXRGB32, Yuv_YVYUToPlanes};
    default: return {Yuv_NV11ToXRGB32, Yuv_NV11ToPlanes};
  }
}

}  // namespace

// ---- Base video renderer ----

D_CRendererInputPin::D_CRendererInputPin(D_CBaseVideoRenderer* renderer)
    : D_CBaseInputPin(renderer, L"In"), renderer_(renderer) {}

STDMETHODIMP D_CRendererInputPin::Receive(IMediaSample* sample) {
  HRESULT result = D_CBaseInputPin::Receive(sample);
  return result == S_OK ? renderer_->ReceiveSample(sample) : result;
}

STDMETHODIMP D_CRendererInputPin::EndOfStream() { return renderer_->OnEndOfStream(); }

// The pin's own flush comes first; SetFlushing then wakes a streaming thread that is waiting in
// ReceiveSample.
STDMETHODIMP D_CRendererInputPin::BeginFlush() {
  D_CBaseInputPin::BeginFlush();
  renderer_->SetFlushing(true);
  return S_OK;
}

// The reverse order of BeginFlush: flushing_ must be clear before samples come in again, or the
// waits would turn them away.
STDMETHODIMP D_CRendererInputPin::EndFlush() {
  renderer_->SetFlushing(false);
  return D_CBaseInputPin::EndFlush();
}

HRESULT D_CRendererInputPin::CheckMediaType(const AM_MEDIA_TYPE* type) { return renderer_->CheckMediaType(type); }
HRESULT D_CRendererInputPin::SetMediaType(const AM_MEDIA_TYPE* type) { return renderer_->SetMediaType(type); }

D_CBaseVideoRenderer::D_CBaseVideoRenderer(const CLSID& classId)
    : D_CBaseFilter(classId),
      input_(this),
      seeking_(static_cast<IBaseFilter*>(this), &input_),
      wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

D_CBaseVideoRenderer::~D_CBaseVideoRenderer() {
  if (wake_ != nullptr) CloseHandle(wake_);
}

HRESULT D_CBaseVideoRenderer::QueryFilterInterface(REFIID id, void** out) {
  if (id == IID_IMediaSeeking) {
    *out = static_cast<IMediaSeeking*>(&seeking_);
    AddRef();
    return S_OK;
  }
  return D_CBaseFilter::QueryFilterInterface(id, out);
}

// An end of stream that came during a pause is reported once the graph runs, while a stop discards
// it. The event then lets waiting threads look at the new state.
void D_CBaseVideoRenderer::OnStateChanged() {
  if (state_ == State_Stopped) endPending_ = false;
  if (state_ == State_Running && endPending_) {
    endPending_ = false;
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
  }
  SetEvent(wake_);
}

void D_CBaseVideoRenderer::SetFlushing(bool flushing) {
  D_CAutoLock lock(&lock_);
  flushing_ = flushing;
  // A held-back end of stream belongs to the data being flushed, so it must not be reported later.
  if (flushing) endPending_ = false;
  SetEvent(wake_);
}

HRESULT D_CBaseVideoRenderer::OnEndOfStream() {
  bool complete = false;
  {
    D_CAutoLock lock(&lock_);
    // While running the end is reported at once, while paused it is kept for OnStateChanged, and
    // during a flush or when stopped it is dropped.
    if (flushing_ || state_ == State_Stopped) return S_OK;
    complete = state_ == State_Running;
    if (!complete) endPending_ = true;
  }
  // Told outside the filter lock: the graph may be changing our state meanwhile.
  if (complete) NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
  return S_OK;
}

// The wait is limited to 50 ms and the state is tested again each time, so a signal used up by
// another wait costs a short delay at most.
bool D_CBaseVideoRenderer::WaitWhilePaused() {
  while (state_ == State_Paused && !flushing_) WaitForSingleObject(wake_, 50);
  return state_ == State_Running && !flushing_;
}

// Each round reads the state, the clock and start_ afresh, so a pause or a new start time during
// the wait is taken into account.
bool D_CBaseVideoRenderer::WaitForTime(REFERENCE_TIME sampleStart) {
  for (;;) {
    if (flushing_ || state_ == State_Stopped) return false;
    if (state_ == State_Paused && !WaitWhilePaused()) return false;
    IReferenceClock* clock = clock_;
    REFERENCE_TIME now = 0;
    if (clock == nullptr || FAILED(clock->GetTime(&now))) return true;
    const REFERENCE_TIME due = start_ + sampleStart;
    if (now >= due) return true;
    // Times are in units of 100 ns, 10,000 to the millisecond. With 120,000 units left the wait is
    // 13 ms; the added one keeps a remainder under a millisecond from becoming a busy loop. Two
    // seconds left gives 2001, cut to 50.
    const REFERENCE_TIME milliseconds = (due - now) / 10000 + 1;
    WaitForSingleObject(wake_, static_cast<DWORD>(milliseconds < 50 ? milliseconds : 50));
  }
}

// Blocks the streaming thread until the sample is due, which also holds back the filters upstream.
// S_FALSE means that a stop or flush ended the wait.
HRESULT D_CBaseVideoRenderer::ReceiveSample(IMediaSample* sample) {
  if (state_ == State_Paused) {
    // The first sample of a pause stays on show until the graph runs.
    DoRenderSample(sample);
    WaitWhilePaused();
    return flushing_ || state_ == State_Stopped ? S_FALSE : S_OK;
  }
  REFERENCE_TIME start = 0, stop = 0;
  // A sample without a time is shown at once, and a late one is still shown, as WaitForTime
  // returns true for a time already past.
  if (SUCCEEDED(sample->GetTime(&start, &stop)) && !WaitForTime(start)) return S_FALSE;
  return DoRenderSample(sample);
}

// ---- Movie renderer ----

D_CMovieRender::D_CMovieRender(int (*shaderModel)())
    : D_CBaseVideoRenderer(CLSID_D_MovieRender), shaderModel_(shaderModel) {}

D_CMovieRender::~D_CMovieRender() { FreeBuffers(); }

// The pointers are cleared because SetMediaType may fail after this call, and DoRenderSample and
// BindFrameImage take null to mean that there is no frame.
void D_CMovieRender::FreeBuffers() {
  DV_FREE(frameBuffer);
  DV_FREE(yuvBuffer);
  frameBuffer = nullptr;
  yuvBuffer = nullptr;
}

// Guid_NotEqual is true for different ids, hence the negation in the loop. The size test matters
// to SetMediaType, which reads the format block as a VIDEOINFOHEADER.
HRESULT D_CMovieRender::CheckMediaType(const AM_MEDIA_TYPE* type) {
  if (Guid_NotEqual(&type->formattype, &FORMAT_VideoInfo) || type->pbFormat == nullptr ||
      type->cbFormat < sizeof(VIDEOINFOHEADER))
    return E_INVALIDARG;
  if (Guid_NotEqual(&type->majortype, &MEDIATYPE_Video)) return E_FAIL;
  for (const AcceptedSubtype& accepted : kAccepted) {
    if (!Guid_NotEqual(&type->subtype, &accepted.subtype)) return S_OK;
  }
  return E_FAIL;
}

HRESULT D_CMovieRender::SetMediaType(const AM_MEDIA_TYPE* type) {
  HRESULT checked = CheckMediaType(type);
  if (checked != S_OK) return checked;
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
  int code = MovieFormat_RGB24;
  for (const AcceptedSubtype& accepted : kAccepted) {
    if (!Guid_NotEqual(&type->subtype, &accepted.subtype)) {
      code = accepted.code;
      break;
    }
  }
  const int newWidth = info->bmiHeader.biWidth;
  const int sourceHeight = info->bmiHeader.biHeight;
  // A negative height marks a picture stored top row first; its size is the absolute value.
  const int newHeight = sourceHeight < 0 ? -sourceHeight : sourceHeight;
  // The limit keeps the size arithmetic in range: 16384 x 16384 at 4 bytes a pixel is 1 GiB.
  // Refusing before the lock leaves the previous format and buffers in place.
  if (newWidth <= 0 || newHeight <= 0 || newWidth > 16384 || newHeight > 16384) return E_INVALIDARG;

  D_CAutoLock lock(&frameLock_);
  FreeBuffers();
  formatCode = code;
  width = newWidth;
  height = newHeight;
  // Only RGB with a positive height is stored bottom row first; YUV is taken as top-down whatever
  // the sign.
  bottomUp = !IsYuv(code) && sourceHeight > 0;
  uvWidth = uvHeight = uvPitch = 0;
  yWidth = yHeight = yPitch = 0;
  switch (code) {
    case MovieFormat_RGB8:
      // RGB rows are padded to 4 bytes: a width of 101 gives 104 here, 204 at 16 bits and 304 at
      // 24 bits.
      pitch = (width + 3) & ~3;
      for (int i = 0; i < 256; ++i) {
        uint32_t entry = 0;
        // The format block may carry fewer than 256 colours. With 16 present, entries 16 to 255
        // become opaque black instead of being read past the block.
        if (type->cbFormat >= sizeof(VIDEOINFOHEADER) + (i + 1) * sizeof(RGBQUAD)) {
          const RGBQUAD& colour = reinterpret_cast<const VIDEOINFO*>(type->pbFormat)->bmiColors[i];
          entry = (uint32_t{colour.rgbRed} << 16) | (uint32_t{colour.rgbGreen} << 8) | colour.rgbBlue;
        }
        palette[i] = 0xFF000000u | entry;
      }
      break;
    case MovieFormat_RGB555:
    case MovieFormat_RGB565:
      pitch = (width * 2 + 3) & ~3;
      break;
    case MovieFormat_RGB32:
      pitch = width * 4;
      break;
    case MovieFormat_RGB24:
      pitch = (width * 3 + 3) & ~3;
      break;
    default:
      // For YUV this is the row size of the converted 32-bit frame, not of the sample.
      pitch = width * 4;
      yWidth = width;
      yHeight = height;
      yPitch = width;
      // U and V are stored as pairs, so the UV pitch is twice the UV width. For 640 x 480, NV11
      // gives 160 pairs on 480 rows, NV12 and YV12 give 320 on 240 rows, and the packed layouts
      // give 320 on 480 rows.
      if (code == MovieFormat_NV11) {
        uvWidth = width >> 2, uvHeight = height, uvPitch = (width >> 2) * 2;
      } else if (code == MovieFormat_NV12 || code == MovieFormat_YV12) {
        uvWidth = width >> 1, uvHeight = height >> 1, uvPitch = width & ~1;
      } else {
        uvWidth = width >> 1, uvHeight = height, uvPitch = (width >> 1) * 2;
      }
      break;
  }
  needsConversion = IsYuv(code) ? 1 : 0;
  // Without a shader model function, or below 200, no plane buffer is made and each frame is
  // converted to 32-bit colour in DoRenderSample.
  yuvDisabled = needsConversion && (shaderModel_ == nullptr || shaderModel_() < 200) ? 1 : 0;
  rgbTaken = 0;
  newFrame = 0;
  frameBuffer = static_cast<uint8_t*>(DV_ALLOC_ZERO(static_cast<size_t>(pitch) * height));
  if (frameBuffer == nullptr) return E_OUTOFMEMORY;
  if (needsConversion && !yuvDisabled) {
    // One block holds both planes: 640 x 480 NV12 needs 307,200 bytes for Y and 153,600 for UV.
    yuvBuffer = static_cast<uint8_t*>(
        DV_ALLOC_ZERO(static_cast<size_t>(yPitch) * yHeight + static_cast<size_t>(uvPitch) * uvHeight));
    if (yuvBuffer == nullptr) return E_OUTOFMEMORY;
  }
  mediaSet = 1;
  return S_OK;
}

HRESULT D_CMovieRender::DoRenderSample(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
  const int64_t length = sample->GetActualDataLength();
  D_CAutoLock lock(&frameLock_);
  if (frameBuffer == nullptr) return E_UNEXPECTED;
  const int64_t frameBytes = FrameBytes(formatCode, width, height, pitch);
  // With a plane buffer the 32-bit picture is made only while rgbTaken is 0; later samples update
  // the planes alone. Without one, every sample comes through here.
  if (yuvBuffer == nullptr || rgbTaken == 0) {
    if (needsConversion) {
      // A short sample cannot be converted whole; the frame before it stays on show.
      if (length < frameBytes) return S_OK;
      // Converted straight into the frame buffer, whose rows are whole XRGB rows.
      BASEIMAGE frameImage = {};
      BindFrameImage(&frameImage);
      YuvFunctionsOf(formatCode).toXrgb(data, width, height, &frameImage);
    } else {
      // Only whole rows are copied: 1000 bytes at a pitch of 304 fill 3 rows, and the others keep
      // the previous picture.
      const int64_t rows = length / pitch < height ? length / pitch : height;
      for (int64_t row = 0; row < rows; ++row) {
        // The frame buffer is always top-down, so in a bottom-up sample of 480 rows the first one
        // goes to row 479.
        const int64_t target = bottomUp ? height - 1 - row : row;
        std::memcpy(frameBuffer + target * pitch, data + row * pitch, static_cast<size_t>(pitch));
      }
    }
    rgbTaken = 1;
    newFrame = 1;
  }
  // The planes too are replaced only by a complete frame, because the conversion reads the whole
  // picture.
  if (yuvBuffer != nullptr && length >= frameBytes) {
    YuvFunctionsOf(formatCode).toPlanes(data, width, height, yuvBuffer,
                                        yuvBuffer + static_cast<size_t>(yPitch) * yHeight);
    newFrame = 1;
  }
  return S_OK;
}

// The image borrows frameBuffer and does not own it. The next SetMediaType frees that memory, so
// hold the frame lock for as long as the image is used.
bool D_CMovieRender::BindFrameImage(BASEIMAGE* image) {
  if (frameBuffer == nullptr) return false;
  *image = {};
  switch (formatCode) {
    case MovieFormat_RGB24: ColorData_SetRGB8(&image->format); break;
    case MovieFormat_RGB565: ColorData_SetR5G6B5(&image->format); break;
    case MovieFormat_RGB555: ColorData_SetX1R5G5B5(&image->format); break;
    case MovieFormat_RGB8:
      ColorData_SetPal8(&image->format, 0);
      std::memcpy(image->format.palette, palette, sizeof(palette));
      break;
    // Covers RGB32 and also the YUV codes, whose frames are already converted to XRGB in this
    // buffer.
    default: ColorData_SetXRGB8(&image->format); break;
  }
  image->width = width;
  image->height = height;
  image->pitch = pitch;
  image->pixels = frameBuffer;
  return true;
}

// Reading and clearing happen under one lock, so a frame that arrives in between cannot lose its
// flag.
bool D_CMovieRender::TakeNewFrame() {
  D_CAutoLock lock(&frameLock_);
  const bool taken = newFrame != 0;
  newFrame = 0;
  return taken;
}

}  // namespace DiVod
