// MP3 through a DirectShow graph: the whole file is decoded at set-up into a PCM buffer, which the
// step then hands out block by block.
#include "media/windows/sound/dshow_mp3_win.h"

#include <cstring>
#include <new>

#include "media/base/log.h"
#include "media/base/memory.h"
#include "media/base/win_api.h"
#include "media/sound/mp3_frame_header.h"
#include "media/sound/sound_convert_methods.h"
#include "media/system/system_core.h"
#include "media/windows/sound/bounded_call_win.h"
#include "media/windows/sound/dshow_mem_filters.h"

namespace DiVod {

namespace {

struct DShowMp3State {
  unsigned char* pcm;  // null when growing it failed
  uint32_t capacity;
  volatile uint32_t fill;
  uint32_t readPosition;
};
static_assert(sizeof(DShowMp3State) <= kSoundConvertMethodStateSize, "DirectShow MP3 state fits the method area");

DShowMp3State* StateOf(SoundConvertData* data) { return reinterpret_cast<DShowMp3State*>(data->methodState); }

constexpr uint32_t kGrowStep = 1048576;
constexpr CLSID kNullRendererClassId = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

// Everything one set-up makes; released together whatever way the set-up ends.
struct Mp3Graph {
  unsigned char* file = nullptr;
  D_CMemStream* stream = nullptr;
  D_CMemReader* reader = nullptr;
  IBaseFilter* nullRenderer = nullptr;
  IGraphBuilder* graph = nullptr;
  D_CSampleGrabber* grabber = nullptr;
  IPin* upstream = nullptr;
  IMediaFilter* mediaFilter = nullptr;
  IMediaControl* control = nullptr;
  IMediaEvent* event = nullptr;

  bool halted = false;
  // Set when the graph's Stop did not come back in time: its thread may still be inside the graph,
  // which may still read the file copy through the reader, so everything the graph holds is handed
  // over to that thread, which releases it once its Stop comes back.
  BoundedCallJob* lateStop = nullptr;

  Mp3Graph() = default;
  Mp3Graph(const Mp3Graph&) = default;
  Mp3Graph& operator=(const Mp3Graph&) = delete;

  // Stops the graph and clears the grabber's callback, which waits for a callback still running:
  // afterwards the streaming thread touches the PCM state no more. Stop waits for the streaming
  // threads, which a parser that hangs never ends: it is waited for a bounded time. False when it
  // did not come back.
  bool Halt() {
    if (halted) return lateStop == nullptr;
    halted = true;
    if (control != nullptr) lateStop = DShow_StopWithinLimit(control);
    if (grabber != nullptr) grabber->SetCallback(nullptr, nullptr);
    return lateStop == nullptr;
  }

  ~Mp3Graph() {
    Halt();
    if (lateStop != nullptr) {
      HandOverToLateStop();
      return;
    }
    for (IUnknown* object : {static_cast<IUnknown*>(event), static_cast<IUnknown*>(control),
                             static_cast<IUnknown*>(mediaFilter), static_cast<IUnknown*>(upstream),
                             static_cast<IUnknown*>(graph), static_cast<IUnknown*>(nullRenderer)}) {
      if (object != nullptr) object->Release();
    }
    if (grabber != nullptr) grabber->Release();
    if (reader != nullptr) reader->Release();
    delete stream;
    DV_FREE(file);
  }

 private:
  static void ReleaseLeftovers(void* leftovers) { delete static_cast<Mp3Graph*>(leftovers); }

  // The caller's part is done (the grabber calls back no more): a copy of the objects goes to the
  // Stop's thread, released there as a halted graph once its Stop comes back. Without memory for
  // the copy they stay as they are.
  void HandOverToLateStop() {
    auto* leftovers = new (std::nothrow) Mp3Graph(*this);
    if (leftovers != nullptr) leftovers->lateStop = nullptr;
    BoundedCall_HandOver(lateStop, leftovers != nullptr ? ReleaseLeftovers : nullptr, leftovers);
  }
};

int Fail(SoundConvertData* data, const char16_t* message) {
  if (message != nullptr) Log_AddUtf16(message);
  DShowMp3State* state = StateOf(data);
  DV_FREE(state->pcm);
  std::memset(state, 0, sizeof(*state));
  return -1;
}

// A failure once the graph runs: the buffer its streaming thread writes into is freed only after
// the graph was halted.
int FailRunning(SoundConvertData* data, Mp3Graph& made, const char16_t* message) {
  made.Halt();
  return Fail(data, message);
}

// Cuts out the graph's renderer (the first filter with a connected input pin and no output
// pin) and leaves the pin that fed it in upstream.
bool CutRenderer(IGraphBuilder* graph, IPin** upstream) {
  IEnumFilters* filters = nullptr;
  if (FAILED(graph->EnumFilters(&filters))) return false;
  IBaseFilter* filter = nullptr;
  while (*upstream == nullptr && filters->Next(1, &filter, nullptr) == S_OK) {
    IPin* input = DShow_FindPin(filter, 0);
    IPin* output = DShow_FindPin(filter, 1);
    IPin* peer = nullptr;
    if (input != nullptr && output == nullptr && SUCCEEDED(input->ConnectedTo(&peer)) && peer != nullptr) {
      graph->Disconnect(input);
      graph->Disconnect(peer);
      *upstream = peer;
    }
    if (input != nullptr) input->Release();
    if (output != nullptr) output->Release();
    filter->Release();
  }
  filters->Release();
  return *upstream != nullptr;
}

// Puts the grabber between upstream and the renderer to come when the graph left it out. Wine
// rebuilds its filter lists in the registry whenever any process in the prefix builds a graph, and
// a graph built meanwhile may find no renderer for the grabber's output and render the splitter
// straight to a renderer instead; upstream then becomes the grabber's output.
bool RouteThroughGrabber(IGraphBuilder* graph, D_CSampleGrabber* grabber, IPin** upstream) {
  D_CBasePin* input = grabber->GetPin(0);
  D_CBasePin* output = grabber->GetPin(1);
  if (input->IsConnected()) return true;
  if (FAILED(graph->Connect(*upstream, input))) return false;
  (*upstream)->Release();
  output->AddRef();
  *upstream = output;
  return true;
}

// Whether the file opens as MPEG audio: an ID3v2 tag, or two frames in a row from the start. A
// system MPEG-1 splitter refuses anything else when the graph is built; Wine's hands every stream
// to GStreamer, which would decode WAVE and Ogg files too, so they are turned away here as the
// splitter would.
bool LooksLikeMpegAudio(const unsigned char* file, int64_t size) {
  if (size >= 10 && std::memcmp(file, "ID3", 3) == 0) return true;
  Mp3FrameHeader first{}, second{};
  if (size < 4 || Mp3_ParseFrameHeader(file, &first) != 0) return false;
  if (first.frameLength == 0 || first.frameLength + 4 > size) return first.frameLength != 0;
  return Mp3_ParseFrameHeader(file + first.frameLength, &second) == 0;
}

// A graph that neither completes nor aborts while nothing arrives for this many waits of 100 ms
// has stalled; the conversion is given up.
constexpr int kMostIdleWaits = 100;

}  // namespace

int DShowMp3_SampleCallback(IMediaSample* sample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL, void* context) {
  DShowMp3State* state = StateOf(static_cast<SoundConvertData*>(context));
  if (state->pcm == nullptr) return 0;
  BYTE* bytes = nullptr;
  if (FAILED(sample->GetPointer(&bytes))) return 0;
  const uint32_t length = static_cast<uint32_t>(sample->GetActualDataLength());
  if (uint64_t{state->fill} + length > state->capacity) {
    uint64_t capacity = state->capacity;
    while (uint64_t{state->fill} + length > capacity) capacity += kGrowStep;
    auto* grown = capacity > UINT32_MAX ? nullptr : static_cast<unsigned char*>(DV_ALLOC(capacity));
    if (grown == nullptr) {
      DV_FREE(state->pcm);
      state->pcm = nullptr;
      return 0;
    }
    std::memcpy(grown, state->pcm, state->fill);
    DV_FREE(state->pcm);
    state->pcm = grown;
    state->capacity = static_cast<uint32_t>(capacity);
  }
  std::memcpy(state->pcm + state->fill, bytes, length);
  state->fill = state->fill + length;
  return 0;
}

int SoundConvert_SetupDShowMp3(SoundConvertData* data) {
  WinApi_EnsureLoaded();
  DShowMp3State* state = StateOf(data);
  std::memset(state, 0, sizeof(*state));
  Mp3Graph made;

  const StreamFunctions& functions = data->streamFunctions;
  functions.Seek(data->stream, 0, SEEK_END);
  const int64_t size = functions.Tell(data->stream);
  functions.Seek(data->stream, 0, SEEK_SET);
  if (size <= 0 || size > INT32_MAX / 10) return Fail(data, nullptr);
  made.file = static_cast<unsigned char*>(DV_ALLOC(static_cast<size_t>(size)));
  if (made.file == nullptr) return Fail(data, nullptr);
  if (functions.Read(made.file, 1, static_cast<size_t>(size), data->stream) != size) return Fail(data, nullptr);

  if (!LooksLikeMpegAudio(made.file, size)) return Fail(data, u"グラフの構築に失敗しました");

  made.stream = new (std::nothrow) D_CMemStream(made.file, size);
  if (made.stream == nullptr) return Fail(data, u"MP3変換用 D_CMemStream の作成に失敗しました");
  AM_MEDIA_TYPE offered = {};
  offered.majortype = MEDIATYPE_Stream;
  offered.subtype = MEDIASUBTYPE_MPEG1Audio;
  offered.bFixedSizeSamples = TRUE;
  offered.lSampleSize = 1;
  made.reader = new (std::nothrow) D_CMemReader(made.stream, &offered);
  if (made.reader == nullptr) return Fail(data, u"MP3変換用 D_CMemReader の作成に失敗しました");

  HRESULT result = WinApi_CreateComObject(kNullRendererClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                          reinterpret_cast<void**>(&made.nullRenderer), nullptr);
  if (FAILED(result)) {
    WinApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    result = WinApi_CreateComObject(kNullRendererClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(&made.nullRenderer), nullptr);
  }
  if (FAILED(result)) return Fail(data, u"MP3変換用 NullRender の作成に失敗しました");
  if (FAILED(WinApi_CreateComObject(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(&made.graph), nullptr)))
    return Fail(data, u"MP3変換用 IGraphBuilder の作成に失敗しました");
  made.grabber = new (std::nothrow) D_CSampleGrabber();
  if (made.grabber == nullptr) return Fail(data, u"MP3変換用 D_CSampleGrabber の作成に失敗しました");

  AM_MEDIA_TYPE wanted = {};
  wanted.majortype = MEDIATYPE_Audio;
  wanted.subtype = MEDIASUBTYPE_PCM;
  if (FAILED(made.grabber->SetAcceptedMediaType(&wanted)))
    return Fail(data, u"サンプルグラバフィルタのメディアタイプの設定に失敗しました");
  if (FAILED(made.graph->AddFilter(made.grabber, L"SampleGrabber")))
    return Fail(data, u"サンプルグラバフィルタのグラフへの追加に失敗しました");
  if (FAILED(made.graph->AddFilter(made.reader, L"MemFile")))
    return Fail(data, u"メモリファイルフィルタのグラフへの追加に失敗しました");
  if (FAILED(made.graph->Render(made.reader->GetPin(0)))) return Fail(data, u"グラフの構築に失敗しました");
  if (FAILED(made.graph->AddFilter(made.nullRenderer, L"File Renderer")))
    return Fail(data, u"ヌルレンダラーフィルタのグラフへの追加に失敗しました");

  IPin* nullInput = DShow_FindPin(made.nullRenderer, 0);
  bool swapped = nullInput != nullptr && CutRenderer(made.graph, &made.upstream) &&
                 RouteThroughGrabber(made.graph, made.grabber, &made.upstream) &&
                 SUCCEEDED(made.graph->Connect(made.upstream, nullInput));
  if (nullInput != nullptr) nullInput->Release();
  if (!swapped) return Fail(data, u"既存レンダラーをNullレンダラーと交換する処理が失敗しました");

  AM_MEDIA_TYPE connected = {};
  if (FAILED(made.grabber->GetConnectedMediaType(&connected)))
    return Fail(data, u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。");
  const bool waveFormat = connected.formattype == FORMAT_WaveFormatEx && connected.pbFormat != nullptr &&
                          connected.cbFormat >= sizeof(WAVEFORMATEX);
  WAVEFORMATEX format = {};
  if (waveFormat) format = *reinterpret_cast<const WAVEFORMATEX*>(connected.pbFormat);
  DShow_FreeMediaType(&connected);
  if (!waveFormat) return Fail(data, u"サポート外のストリームフォーマットです。");
  if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels == 0 || format.nBlockAlign == 0)
    return Fail(data, u"サポート外のオーディオフォーマットです。");

  WaveFormatEx& output = data->outputFormat;
  output.formatTag = kWaveFormatPcm;
  output.channels = format.nChannels;
  output.samplesPerSecond = format.nSamplesPerSec;
  output.blockAlign = format.nBlockAlign;
  output.averageBytesPerSecond = uint32_t{format.nBlockAlign} * format.nSamplesPerSec;
  output.bitsPerSample = static_cast<uint16_t>(format.nBlockAlign * 8 / format.nChannels);
  output.extraSize = 0;

  if (FAILED(made.grabber->SetCallback(DShowMp3_SampleCallback, data)))
    return Fail(data, u"コールバック関数を設定できません");
  state->capacity = static_cast<uint32_t>(size * 10);
  state->pcm = static_cast<unsigned char*>(DV_ALLOC(state->capacity));
  if (state->pcm == nullptr) return Fail(data, u"PCMデータを格納するメモリ領域の確保に失敗しました");
  state->fill = 0;

  if (FAILED(made.graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&made.mediaFilter))))
    return Fail(data, u"IMediaFilter の取得に失敗しました");
  made.mediaFilter->SetSyncSource(nullptr);
  if (FAILED(made.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&made.control))))
    return Fail(data, u"IMediaControl の取得に失敗しました");
  if (FAILED(made.graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&made.event))))
    return Fail(data, u"IMediaEvent の取得に失敗しました");

  made.control->Run();
  constexpr const char16_t* kEnded = u"MP3変換の途中でソフトが終了しました";
  if (System_ProcessMessages() < 0) return FailRunning(data, made, kEnded);
  constexpr const char16_t* kError = u"MP3変換の途中でエラーが発生しました";
  uint32_t lastFill = 0;
  for (int idleWaits = 0;;) {
    long code = 0;
    if (made.event->WaitForCompletion(100, &code) == S_OK) {
      if (code == EC_ERRORABORT) return FailRunning(data, made, kError);
      if (code == EC_COMPLETE) break;
    }
    idleWaits = state->fill == lastFill ? idleWaits + 1 : 0;
    lastFill = state->fill;
    if (idleWaits >= kMostIdleWaits) return FailRunning(data, made, kError);
    if (System_ProcessMessages() < 0) return FailRunning(data, made, kEnded);
  }
  if (!made.Halt()) return Fail(data, kError);
  if (state->pcm == nullptr) return Fail(data, u"PCMデータを格納するメモリ領域の再確保に失敗しました");

  data->method = SoundConvertMethod_DShowMp3;
  data->blockSize = output.averageBytesPerSecond;
  data->dataStart = 0;
  data->dataSize = state->fill;
  state->readPosition = 0;
  return 0;
}

int SoundConvert_DShowMp3Step(SoundConvertData* data) {
  DShowMp3State* state = StateOf(data);
  if (state->readPosition >= state->fill) return -1;
  uint32_t n = state->fill - state->readPosition;
  if (n > data->blockSize) n = static_cast<uint32_t>(data->blockSize);
  std::memcpy(data->block, state->pcm + state->readPosition, n);
  data->blockUnread = n;
  data->blockReadOffset = 0;
  state->readPosition += n;
  return 0;
}

int SoundConvert_DShowMp3Seek(SoundConvertData* data, int64_t sample) {
  const int64_t position = sample * data->outputFormat.blockAlign;
  StateOf(data)->readPosition = position < 0 ? 0 : position > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(position);
  SoundConvert_EmptyBlockAt(data, sample);
  return 0;
}

int64_t SoundConvert_DShowMp3TotalBytes(SoundConvertData* data) { return StateOf(data)->fill; }

int SoundConvert_CloseDShowMp3(SoundConvertData* data) {
  DShowMp3State* state = StateOf(data);
  DV_FREE(state->pcm);
  std::memset(state, 0, sizeof(*state));
  return 0;
}

}  // namespace DiVod
