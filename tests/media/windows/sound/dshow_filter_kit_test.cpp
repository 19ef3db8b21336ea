// ctest: RESOURCE_LOCK directshow_graph (Wine rebuilds its filter and renderer lists in the
// prefix's registry whenever a graph is built; a graph built beside another may miss the sound
// renderer or the splitter and come out without the filters these tests put in)
// The library's DirectShow filters against Wine's real graph and allocator: the memory reader's
// synchronous reads, requests and waits over a table of offsets and lengths; media-type
// negotiation with Wine's splitter through the sample grabber, and every reference given back
// after the graph is released; the movie renderer's type checks and its copying of short samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/base/log.h"
#include "media/base/win_api.h"
#include "media/windows/sound/dshow_mem_filters.h"
#include "media/windows/sound/dshow_movie_render.h"
#include "tests/media/sound/sound_fixtures.h"

namespace {

using namespace DiVod;

// Each test starts with the WinApi table loaded and COM started on its own thread, since the tests
// make filters, allocators and a system graph straight away.
class DShowFilterKit : public testing::Test {
 protected:
  void SetUp() override {
    Log_SetFileOutput(0);
    WinApi_EnsureLoaded();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
};

// The format fields stay zero, so a type made here owns no memory and needs no freeing.
AM_MEDIA_TYPE StreamType(const GUID& subtype) {
  AM_MEDIA_TYPE type = {};
  type.majortype = MEDIATYPE_Stream;
  type.subtype = subtype;
  return type;
}

// A committed allocator of four 256-byte buffers.
IMemAllocator* CommittedAllocator(IAsyncReader* reader) {
  // Four buffers of 256 bytes, alignment 1, no prefix. 256 is also the longest length in the table
  // of reads, so that row fills a buffer to its last byte.
  ALLOCATOR_PROPERTIES wanted = {4, 256, 1, 0};
  IMemAllocator* allocator = nullptr;
  // GetBuffer fails on an allocator that isn't committed, so Commit comes before the allocator is
  // handed out. A failure of either step comes back as null, which the caller asserts on.
  if (FAILED(reader->RequestAllocator(nullptr, &wanted, &allocator)) || FAILED(allocator->Commit())) return nullptr;
  return allocator;
}

TEST_F(DShowFilterKit, TheMemoryReaderAnswersReadsRequestsAndWaits) {
  std::vector<BYTE> bytes(1000);
  // Neighbouring bytes differ and the pattern repeats only after 256 bytes (3, 10, 17, ...), so a
  // read from a slightly wrong offset shows up in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7 + 3);
  // The stream is handed over by pointer and reads from the vector's memory, so both are declared
  // before the filter and outlive it.
  D_CMemStream stream(bytes.data(), static_cast<LONGLONG>(bytes.size()));
  const AM_MEDIA_TYPE type = StreamType(MEDIASUBTYPE_MPEG1Audio);
  auto* filter = new D_CMemReader(&stream, &type);
  IAsyncReader* reader = nullptr;
  ASSERT_EQ(filter->GetPin(0)->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)), S_OK);
  LONGLONG total = 0, available = 0;
  ASSERT_EQ(reader->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 1000);
  EXPECT_EQ(available, 1000);
  IMemAllocator* allocator = CommittedAllocator(reader);
  ASSERT_NE(allocator, nullptr);

  struct Row {
    LONGLONG position;
    LONG length;
    HRESULT result;
    LONG count;
  };
  // The stream ends at 1000: a read of 100 at 950 would reach 1050, so it gives 50 bytes and
  // S_FALSE. Starting at the end or far past it gives no bytes and S_FALSE too, not an error code.
  const Row rows[] = {{0, 100, S_OK, 100},      {900, 100, S_OK, 100}, {950, 100, S_FALSE, 50},
                      {999, 1, S_OK, 1},        {1000, 10, S_FALSE, 0}, {4000, 10, S_FALSE, 0},
                      {123, 256, S_OK, 256}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    std::vector<BYTE> direct(static_cast<size_t>(row.length), 0xEE);
    EXPECT_EQ(reader->SyncRead(row.position, row.length, direct.data()), row.result);
    for (LONG i = 0; i < row.count; ++i) ASSERT_EQ(direct[i], bytes[row.position + i]);

    // Way 0 queues the read with Request and collects it with WaitForNext; way 1 does it in one
    // call. Both must give the same result, length and bytes as the table says.
    for (int way = 0; way < 2; ++way) {
      IMediaSample* sample = nullptr;
      ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
      // An aligned read takes its place from the sample's times, at 10000000 units per byte. For
      // the row at 950 the start is 9500000000 and the stop 10500000000, which is bytes 950 to
      // 1050.
      REFERENCE_TIME start = row.position * 10000000, stop = (row.position + row.length) * 10000000;
      sample->SetTime(&start, &stop);
      if (way == 0) {
        ASSERT_EQ(reader->Request(sample, 77), S_OK);
        IMediaSample* done = nullptr;
        DWORD_PTR user = 0;
        // The timeout is zero, so the request must already be complete here. The sample and the 77
        // given to Request come back together, and the result is that of the read itself.
        EXPECT_EQ(reader->WaitForNext(0, &done, &user), row.result);
        EXPECT_EQ(done, sample);
        EXPECT_EQ(user, 77u);
        // WaitForNext hands over a reference besides the one from GetBuffer, so this way releases
        // twice. The table takes 14 samples out of four buffers; one kept back each time would
        // soon leave GetBuffer waiting for a free one.
        if (done) done->Release();
      } else {
        EXPECT_EQ(reader->SyncReadAligned(sample), row.result);
      }
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      ASSERT_EQ(sample->GetActualDataLength(), row.count);
      // With no bytes read the position may lie past the vector, as at 4000, so the comparison of
      // zero bytes starts from the beginning instead.
      EXPECT_EQ(std::memcmp(data, bytes.data() + (row.count ? row.position : 0), row.count), 0);
      sample->Release();
    }
  }

  // A pointer that isn't null, and is not followed, shows that WaitForNext itself writes null when
  // no request is pending.
  IMediaSample* none = reinterpret_cast<IMediaSample*>(1);
  DWORD_PTR user = 1;
  EXPECT_EQ(reader->WaitForNext(0, &none, &user), VFW_E_TIMEOUT);
  EXPECT_EQ(none, nullptr);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME start = 0, stop = 100 * 10000000LL;
  sample->SetTime(&start, &stop);
  // Between BeginFlush and EndFlush new requests are refused, and a wait reports the wrong state
  // instead of a timeout.
  ASSERT_EQ(reader->BeginFlush(), S_OK);
  EXPECT_EQ(reader->Request(sample, 1), VFW_E_WRONG_STATE);
  EXPECT_EQ(reader->WaitForNext(1000, &none, &user), VFW_E_WRONG_STATE);
  ASSERT_EQ(reader->EndFlush(), S_OK);
  sample->Release();

  // What the test took from the reader goes back first, so that the count read next is the single
  // reference that new gave.
  allocator->Decommit();
  allocator->Release();
  reader->Release();
  EXPECT_EQ(filter->ReferenceCount(), 1);
  EXPECT_EQ(filter->Release(), 0u);
}

TEST_F(DShowFilterKit, WinesSplitterConnectsThroughTheGrabberAndEveryReferenceComesBack) {
  const SoundFixtures::Bytes mp3 = SoundFixtures::LoadFixture("mp3_44k_stereo.mp3");
  D_CMemStream stream(mp3.data(), static_cast<LONGLONG>(mp3.size()));
  const AM_MEDIA_TYPE type = StreamType(MEDIASUBTYPE_MPEG1Audio);
  auto* reader = new D_CMemReader(&stream, &type);
  auto* grabber = new D_CSampleGrabber();
  AM_MEDIA_TYPE pcm = {};
  pcm.majortype = MEDIATYPE_Audio;
  pcm.subtype = MEDIASUBTYPE_PCM;
  ASSERT_EQ(grabber->SetAcceptedMediaType(&pcm), S_OK);
  AM_MEDIA_TYPE connected = {};
  EXPECT_EQ(grabber->GetConnectedMediaType(&connected), VFW_E_NOT_CONNECTED);

  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  // The grabber has to be in the graph before Render: the graph tries the filters it already holds
  // when it looks for a way to connect a pin.
  ASSERT_EQ(graph->AddFilter(grabber, L"SampleGrabber"), S_OK);
  ASSERT_EQ(graph->AddFilter(reader, L"MemFile"), S_OK);
  ASSERT_EQ(graph->Render(reader->GetPin(0)), S_OK);

  // The splitter took the stream type the reader offers...
  IPin* splitterInput = nullptr;
  ASSERT_EQ(reader->GetPin(0)->ConnectedTo(&splitterInput), S_OK);
  AM_MEDIA_TYPE offered = {};
  ASSERT_EQ(splitterInput->ConnectionMediaType(&offered), S_OK);
  EXPECT_TRUE(offered.majortype == MEDIATYPE_Stream);
  EXPECT_TRUE(offered.subtype == MEDIASUBTYPE_MPEG1Audio);
  DShow_FreeMediaType(&offered);
  splitterInput->Release();
  // ... and handed the grabber the decoded sound, which went on to a renderer.
  ASSERT_EQ(grabber->GetConnectedMediaType(&connected), S_OK);
  EXPECT_TRUE(connected.majortype == MEDIATYPE_Audio);
  EXPECT_TRUE(connected.subtype == MEDIASUBTYPE_PCM);
  // This has to stop the test on failure, because the format block is read as a WAVEFORMATEX next.
  ASSERT_TRUE(connected.formattype == FORMAT_WaveFormatEx);
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(connected.pbFormat);
  EXPECT_EQ(wave->nChannels, 2);
  EXPECT_EQ(wave->nSamplesPerSec, 44100u);
  DShow_FreeMediaType(&connected);
  EXPECT_TRUE(grabber->GetPin(1)->IsConnected());
  IMediaSeeking* seeking = nullptr;
  ASSERT_EQ(grabber->GetPin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK) << "asked of the splitter upstream";
  EXPECT_GT(duration, 0);
  seeking->Release();

  // A result of zero shows that nobody else still holds the graph. Its references to the two
  // filters go with it, leaving each with the one from new; the pins and interfaces asked for
  // above had to be released before this.
  EXPECT_EQ(graph->Release(), 0u);
  EXPECT_EQ(reader->ReferenceCount(), 1);
  EXPECT_EQ(grabber->ReferenceCount(), 1);
  EXPECT_EQ(reader->Release(), 0u);
  EXPECT_EQ(grabber->Release(), 0u);
}

// A VIDEOINFOHEADER type of the subtype and size.
struct VideoType {
  VIDEOINFOHEADER info = {};
  AM_MEDIA_TYPE type = {};
  VideoType(const GUID& subtype, int width, int height, int bits) {
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = static_cast<WORD>(bits);
    type.majortype = MEDIATYPE_Video;
    type.subtype = subtype;
    type.formattype = FORMAT_VideoInfo;
    type.cbFormat = sizeof(info);
    // The format block is this object's own member, not allocated memory: the type is usable only
    // while the object lives, a copy would still point into the first one, and it must not be
    // freed like a type received from a pin.
    type.pbFormat = reinterpret_cast<BYTE*>(&info);
  }
};

TEST_F(DShowFilterKit, TheMovieRendererChecksTypesAndCopiesNoMoreThanASampleHolds) {
  auto* renderer = new D_CMovieRender(nullptr);
  const GUID i420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  VideoType yuy2(MEDIASUBTYPE_YUY2, 8, 4, 16), planar(i420, 8, 4, 12), audio(MEDIASUBTYPE_RGB24, 8, 4, 24),
      noFormat(MEDIASUBTYPE_RGB24, 8, 4, 24);
  // Each of these two differs from an RGB24 video type in one field, so its refusal has one cause:
  // the major type gives E_FAIL, the format type E_INVALIDARG.
  audio.type.majortype = MEDIATYPE_Audio;
  noFormat.type.formattype = FORMAT_WaveFormatEx;
  EXPECT_EQ(renderer->CheckMediaType(&yuy2.type), S_OK);
  EXPECT_EQ(renderer->CheckMediaType(&planar.type), E_FAIL);
  EXPECT_EQ(renderer->CheckMediaType(&audio.type), E_FAIL);
  EXPECT_EQ(renderer->CheckMediaType(&noFormat.type), E_INVALIDARG);
  EXPECT_EQ(renderer->DoRenderSample(nullptr), E_POINTER);

  // Bottom-up RGB24, 8 x 4: rows of 24 bytes.
  VideoType rgb(MEDIASUBTYPE_RGB24, 8, 4, 24);
  ASSERT_EQ(renderer->SetMediaType(&rgb.type), S_OK);
  ASSERT_EQ(renderer->pitch, 24);
  IMemAllocator* allocator = nullptr;
  ASSERT_EQ(DShow_CreateMemAllocator(&allocator), S_OK);
  ALLOCATOR_PROPERTIES wanted = {1, 24 * 4, 1, 0}, actual = {};
  ASSERT_EQ(allocator->SetProperties(&wanted, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  for (int row = 0; row < 4; ++row) std::memset(data + row * 24, 0x10 + row, 24);
  sample->SetActualDataLength(24 * 4);
  ASSERT_EQ(renderer->DoRenderSample(sample), S_OK);
  // The sample's first row is the bottom of the picture, so the rows land reversed: frame row 0
  // holds 0x13 and row 3 holds 0x10.
  for (int row = 0; row < 4; ++row) EXPECT_EQ(renderer->frameBuffer[row * 24], 0x10 + 3 - row) << "upright";
  EXPECT_TRUE(renderer->TakeNewFrame());
  // Taking the new frame clears the mark, so a second call without another sample finds nothing.
  EXPECT_FALSE(renderer->TakeNewFrame());
  // A sample holding one row changes that row only.
  std::memset(data, 0x77, 24 * 4);
  // All 96 bytes now hold 0x77 but only 24 count as data. That one row is the bottom one and lands
  // in frame row 3; rows 0 to 2 keep 0x13, 0x12 and 0x11.
  sample->SetActualDataLength(24);
  ASSERT_EQ(renderer->DoRenderSample(sample), S_OK);
  EXPECT_EQ(renderer->frameBuffer[3 * 24], 0x77);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(renderer->frameBuffer[row * 24], 0x10 + 3 - row);
  // A YUY2 sample shorter than a frame leaves the frame as it was.
  ASSERT_EQ(renderer->SetMediaType(&yuy2.type), S_OK);
  EXPECT_EQ(renderer->yuvBuffer, nullptr) << "no shader model: colour only";
  // A YUY2 frame of 8 x 4 takes 2 bytes a pixel, 64 in all, so 63 is one byte short. The call
  // still returns S_OK; only the absence of a new frame tells that the sample was passed over.
  sample->SetActualDataLength(8 * 2 * 4 - 1);
  ASSERT_EQ(renderer->DoRenderSample(sample), S_OK);
  EXPECT_FALSE(renderer->TakeNewFrame());
  sample->Release();
  allocator->Decommit();
  allocator->Release();
  EXPECT_EQ(renderer->Release(), 0u);
}

}  // namespace
