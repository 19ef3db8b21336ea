// Ogg Theora movies (see theora_decoder.h).
#include "media/sound/theora_decoder.h"

#include <emmintrin.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "media/base/log.h"
#include "media/base/thread.h"
#include "media/image/image_tables.h"
#include "media/system/system_time.h"

namespace DiVod {

namespace {

constexpr int kReadBlock = 4096;

enum ThreadState { kIdle = 0, kDecoding = 1, kRepositioning = 2, kEnded = 3, kWaitingForSeek = 4 };

struct TheoraPageEntry {
  int64_t fileOffset;
  int32_t firstPacket;  // first data packet that completes in the page
  int32_t reserved;
  int32_t packetCount;  // data packets completing in the page
  int32_t padding;
};
static_assert(sizeof(TheoraPageEntry) == 24, "offset, first packet, reserved, count");

struct TheoraFrameStock {
  int valid;
  int64_t label;  // the data packet whose picture this is
  std::vector<uint8_t> y;
  std::vector<uint8_t> uv;
};

TheoraGraphServices g_graphServices = {};

constexpr const char16_t* kStockFailed = u"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n";

}  // namespace

struct TheoraDecoder {
  LockRecord lock;
  int threadState;
  int seekRequest;
  int closeRequest;
  int pendingSeek;
  int64_t seekTarget;
  int started;
  int endOfData;
  int lastIdleTime;
  // Pictures stored so far, and the target the thread last went idle on: a wait gives up
  // instead of waiting for ever when a whole pass of the file goes by, or the thread rests, and
  // still its picture has not come.
  int64_t storedCount;
  int64_t idleTarget;
  ThreadRecord thread;
  int threadMade;

  StreamFunctions functions;
  void* stream;

  ogg_sync_state sync;
  ogg_stream_state oggStream;
  int streamMade;
  int serial;
  th_info info;
  th_comment comment;
  th_setup_info* setup;
  th_dec_ctx* codec;
  int headerCount;
  int theoraFound;  // a beginning page opened with a Theora identification header, valid or not

  std::vector<TheoraPageEntry> pages;
  std::vector<uint8_t> keyframes;
  std::vector<int64_t> frameTable;
  int64_t packetCount;
  // The next data packet the thread reads; the codec holds the picture of the one before.
  int64_t nextPacket;
  int currentFrame;
  int64_t targetPacket;

  std::vector<TheoraFrameStock> stock;
  BASEIMAGE rgbImage;
  int yGraph;
  int uvGraph;
  int rgbMade;
  int graphsMade;
  int surfaceMade;
  int refreshFlag;

  // The picture region and the chroma subsampling.
  int pictureX, pictureY, pictureWidth, pictureHeight;
  int chromaShiftX, chromaShiftY;
  int chromaX, chromaY, chromaWidth, chromaHeight;
};

const TheoraGraphServices* Theora_GetGraphServices() { return &g_graphServices; }

void Theora_SetGraphServices(const TheoraGraphServices* services) {
  g_graphServices = services ? *services : TheoraGraphServices{};
}

namespace {

// ---- Ogg reading ----

// Feeds one block of the stream into the sync state; 0 at the end of the data.
int FeedBlock(TheoraDecoder* d) {
  if (d->functions.Eof(d->stream)) return 0;
  char* buffer = ogg_sync_buffer(&d->sync, kReadBlock);
  const int64_t got = d->functions.Read(buffer, 1, kReadBlock, d->stream);
  if (got <= 0) return 0;
  ogg_sync_wrote(&d->sync, static_cast<long>(got));
  return 1;
}

bool IsHeaderPacket(const ogg_packet& packet) { return packet.bytes > 0 && (packet.packet[0] & 0x80) != 0; }

// Back to the first page with the sync and stream state cleared.
void Rewind(TheoraDecoder* d) {
  ogg_sync_reset(&d->sync);
  ogg_stream_reset(&d->oggStream);
  d->functions.Seek(d->stream, 0, SEEK_SET);
  d->nextPacket = 0;
}

// The next data packet of the Theora stream; 0 at the end of the data. pageStart is called with
// the file offset of each new page of the stream.
template <typename OnPage>
int NextDataPacket(TheoraDecoder* d, ogg_packet* packet, int64_t* readOffset, OnPage onPage) {
  for (;;) {
    const int got = ogg_stream_packetout(&d->oggStream, packet);
    if (got > 0 && !IsHeaderPacket(*packet)) return 1;
    if (got != 0) continue;
    ogg_page page;
    for (;;) {
      const long seek = ogg_sync_pageseek(&d->sync, &page);
      if (seek > 0) {
        const int64_t pageOffset = *readOffset;
        *readOffset += seek;
        if (ogg_page_serialno(&page) != d->serial) continue;
        onPage(pageOffset);
        ogg_stream_pagein(&d->oggStream, &page);
        break;
      }
      if (seek < 0) {
        *readOffset -= seek;
        continue;
      }
      if (!FeedBlock(d)) return 0;
    }
  }
}

int ReadDataPacket(TheoraDecoder* d, ogg_packet* packet) {
  int64_t offset = 0;
  return NextDataPacket(d, packet, &offset, [](int64_t) {});
}

// ---- Open ----

int ReadHeaders(TheoraDecoder* d) {
  ogg_page page;
  int chosen = 0;
  for (;;) {
    while (ogg_sync_pageout(&d->sync, &page) > 0) {
      if (!chosen) {
        if (!ogg_page_bos(&page)) {
          chosen = -1;  // past the beginning pages without a Theora stream
        } else {
          ogg_stream_state candidate;
          ogg_stream_init(&candidate, ogg_page_serialno(&page));
          ogg_stream_pagein(&candidate, &page);
          ogg_packet packet;
          const bool gotPacket = ogg_stream_packetout(&candidate, &packet) > 0;
          if (gotPacket && packet.bytes >= 7 && std::memcmp(packet.packet, "\x80theora", 7) == 0) d->theoraFound = 1;
          if (gotPacket && th_decode_headerin(&d->info, &d->comment, &d->setup, &packet) > 0) {
            d->oggStream = candidate;
            d->streamMade = 1;
            d->serial = ogg_page_serialno(&page);
            d->headerCount = 1;
            chosen = 1;
          } else {
            ogg_stream_clear(&candidate);
          }
          continue;
        }
      }
      if (chosen < 0) return -1;
      if (ogg_page_serialno(&page) != d->serial) continue;
      ogg_stream_pagein(&d->oggStream, &page);
      ogg_packet packet;
      while (d->headerCount < 3 && ogg_stream_packetout(&d->oggStream, &packet) > 0) {
        if (th_decode_headerin(&d->info, &d->comment, &d->setup, &packet) <= 0) return -1;
        ++d->headerCount;
      }
      if (d->headerCount >= 3) return 0;
    }
    if (chosen < 0 || !FeedBlock(d)) return -1;
  }
}

constexpr size_t kTableStep = 1000;

// What a table that could not be had or grown is called in the log.
constexpr const char16_t* kPageTableFailed = u"Theora ページ情報格納用メモリの確保に失敗しました\n";
constexpr const char16_t* kKeyframeTableFailed = u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n";
constexpr const char16_t* kFrameTableFailed =
    u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n";

// Makes room for one more entry; false when the memory is not there. A full table doubles (a step
// at the least), so a long movie's index is copied a few times over, not once per step.
template <typename T>
bool RoomForOneMore(std::vector<T>* table) {
  if (table->size() < table->capacity()) return true;
  try {
    table->reserve(table->capacity() + std::max(kTableStep, table->capacity()));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Gives the first step of the three tables; the log line of the one that failed, else null.
const char16_t* ReserveTables(TheoraDecoder* d) {
  if (!RoomForOneMore(&d->pages)) return kPageTableFailed;
  if (!RoomForOneMore(&d->keyframes)) return kKeyframeTableFailed;
  if (!RoomForOneMore(&d->frameTable)) return kFrameTableFailed;
  return nullptr;
}

// The most frames the file can hold: every frame takes at least one byte of it, the lacing value
// of its packet (an unchanged frame's packet is empty).
int64_t FramesTheFileCanHold(TheoraDecoder* d) {
  d->functions.Seek(d->stream, 0, SEEK_END);
  return std::max<int64_t>(d->functions.Tell(d->stream), 0);
}

// The frame numbers a stream's granules claim, counted from the stream's own first picture: a clip
// cut from a longer stream claims frames far past its size from its first page on, and is shown
// from its first picture. Every claim, the first page's included, must lie within what the file
// can hold and what the movie counts in an int; a claim before the first picture, or past the
// bound, is a damaged page.
class FrameClaims {
 public:
  explicit FrameClaims(int64_t fileFrames) : bound_(std::min<int64_t>(fileFrames, 0x7FFFFFFF)) {}

  // The frame of the packet whose granule claims `claim`, `packetsBefore` data packets into the
  // stream; false for a damaged claim.
  bool Frame(int64_t claim, int64_t packetsBefore, int64_t* frame) {
    if (firstPicture_ < 0) firstPicture_ = std::max<int64_t>(claim - packetsBefore, 0);
    // Both are at least -1 (a granule's frame) and 0, so the difference cannot overflow.
    if (claim < firstPicture_) return false;
    *frame = claim - firstPicture_;
    return Holds(*frame);
  }

  bool Holds(int64_t frame) const { return frame < bound_; }

 private:
  int64_t bound_;
  int64_t firstPicture_ = -1;  // the stream's frame number of its first picture, once a claim is met
};

// Indexes every data packet: its page, whether it is a keyframe and the frames it shows. The log
// line of a table that could not grow, or of a granule claiming a frame the file cannot hold (a
// damaged page: *damaged is set), else null.
const char16_t* IndexFile(TheoraDecoder* d, bool* damaged) {
  FrameClaims claims(FramesTheFileCanHold(d));
  Rewind(d);
  ogg_packet packet;
  int64_t readOffset = 0;
  int64_t frameIndex = 0;
  const char16_t* failed = nullptr;
  while (failed == nullptr && NextDataPacket(d, &packet, &readOffset, [d, &failed](int64_t offset) {
           if (failed != nullptr) return;
           if (!RoomForOneMore(&d->pages)) {
             failed = kPageTableFailed;
             return;
           }
           d->pages.push_back({offset, static_cast<int32_t>(d->packetCount), 0, 0, 0});
         })) {
    if (failed != nullptr) break;
    const bool claimHeld =
        packet.granulepos >= 0
            ? claims.Frame(th_granule_frame(d->codec, packet.granulepos), d->packetCount, &frameIndex)
            : claims.Holds(frameIndex);
    if (!claimHeld) {
      *damaged = true;
      failed = kFrameTableFailed;
      break;
    }
    if (!RoomForOneMore(&d->keyframes)) {
      failed = kKeyframeTableFailed;
      break;
    }
    d->keyframes.push_back(th_packet_iskeyframe(&packet) == 1 ? 1 : 0);
    while (failed == nullptr && static_cast<int64_t>(d->frameTable.size()) <= frameIndex) {
      if (RoomForOneMore(&d->frameTable)) {
        d->frameTable.push_back(d->packetCount);
      } else {
        failed = kFrameTableFailed;
      }
    }
    if (!d->pages.empty()) ++d->pages.back().packetCount;
    ++d->packetCount;
    ++frameIndex;
  }
  if (!d->pages.empty()) d->pages.front().fileOffset = 0;
  Rewind(d);
  return failed;
}

void SetPictureRegion(TheoraDecoder* d) {
  const th_info& info = d->info;
  d->pictureX = static_cast<int>(info.pic_x);
  d->pictureY = static_cast<int>(info.pic_y);
  d->pictureWidth = static_cast<int>(info.pic_width);
  d->pictureHeight = static_cast<int>(info.pic_height);
  d->chromaShiftX = info.pixel_fmt == TH_PF_444 ? 0 : 1;
  d->chromaShiftY = info.pixel_fmt == TH_PF_420 ? 1 : 0;
  d->chromaX = d->pictureX >> d->chromaShiftX;
  d->chromaY = d->pictureY >> d->chromaShiftY;
  d->chromaWidth =
      ((d->pictureX + d->pictureWidth + (1 << d->chromaShiftX) - 1) >> d->chromaShiftX) - d->chromaX;
  d->chromaHeight =
      ((d->pictureY + d->pictureHeight + (1 << d->chromaShiftY) - 1) >> d->chromaShiftY) - d->chromaY;
}

// ---- Decoding ----

int FindStock(TheoraDecoder* d, int64_t label) {
  for (size_t i = 0; i < d->stock.size(); ++i) {
    if (d->stock[i].valid && d->stock[i].label == label) return static_cast<int>(i);
  }
  return -1;
}

int FindFree(TheoraDecoder* d) {
  for (size_t i = 0; i < d->stock.size(); ++i) {
    if (!d->stock[i].valid) return static_cast<int>(i);
  }
  return -1;
}

// Reads the packets from the next one up to and including last, feeding the codec from the last
// keyframe among them (or all of them when there is none, so the codec's chain stays whole).
// 0, or -1 when the data ended first.
int ReadPacketsTo(TheoraDecoder* d, int64_t last) {
  int64_t feedFrom = d->nextPacket;
  for (int64_t p = last; p >= d->nextPacket; --p) {
    if (d->keyframes[static_cast<size_t>(p)]) {
      feedFrom = p;
      break;
    }
  }
  ogg_packet packet;
  while (d->nextPacket <= last) {
    if (!ReadDataPacket(d, &packet)) return -1;
    if (d->nextPacket >= feedFrom) {
      th_decode_packetin(d->codec, &packet, nullptr);
      if (packet.granulepos >= 0) {
        ogg_int64_t granule = packet.granulepos;
        th_decode_ctl(d->codec, TH_DECCTL_SET_GRANPOS, &granule, sizeof(granule));
      }
    }
    ++d->nextPacket;
  }
  return 0;
}

// Reads up to and including packet last from the start of the file.
int RepositionTo(TheoraDecoder* d, int64_t last) {
  Rewind(d);
  return ReadPacketsTo(d, last);
}

// Copies the codec's picture region into the entry; -1 when its buffers cannot be had.
int StorePicture(TheoraDecoder* d, TheoraFrameStock* entry, int64_t label) {
  th_ycbcr_buffer planes;
  if (th_decode_ycbcr_out(d->codec, planes) != 0) return -1;
  try {
    entry->y.resize(static_cast<size_t>(d->pictureWidth) * d->pictureHeight);
    entry->uv.resize(static_cast<size_t>(d->chromaWidth) * d->chromaHeight * 2);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (int row = 0; row < d->pictureHeight; ++row) {
    std::memcpy(&entry->y[static_cast<size_t>(row) * d->pictureWidth],
                planes[0].data + static_cast<intptr_t>(d->pictureY + row) * planes[0].stride + d->pictureX,
                static_cast<size_t>(d->pictureWidth));
  }
  for (int row = 0; row < d->chromaHeight; ++row) {
    const uint8_t* u =
        planes[1].data + static_cast<intptr_t>(d->chromaY + row) * planes[1].stride + d->chromaX;
    const uint8_t* v =
        planes[2].data + static_cast<intptr_t>(d->chromaY + row) * planes[2].stride + d->chromaX;
    uint8_t* out = &entry->uv[static_cast<size_t>(row) * d->chromaWidth * 2];
    int x = 0;
    for (; x + 16 <= d->chromaWidth; x += 16) {
      const __m128i uBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x));
      const __m128i vBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(uBytes, vBytes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(uBytes, vBytes));
    }
    for (; x < d->chromaWidth; ++x) {
      out[2 * x] = u[x];
      out[2 * x + 1] = v[x];
    }
  }
  entry->label = label;
  return 0;
}

// Distance from the target to a label going forwards, through the wrap to the start.
int64_t AheadOfTarget(const TheoraDecoder* d, int64_t label) {
  int64_t ahead = label - d->targetPacket;
  if (ahead < 0) ahead += d->packetCount;
  return ahead;
}

// Frees the pictures that lie outside the window from the target to a stock's length ahead.
void PruneStock(TheoraDecoder* d) {
  const int64_t window = static_cast<int64_t>(d->stock.size());
  for (TheoraFrameStock& entry : d->stock) {
    if (entry.valid && AheadOfTarget(d, entry.label) >= window) entry.valid = 0;
  }
}

void EndDecoding(TheoraDecoder* d, const char16_t* why) {
  d->endOfData = 1;
  if (why) Log_AddUtf16(why);
}

// One round of the decode thread under the lock: 2 ends the thread.
int DecodeStep(TheoraDecoder* d) {
  DV_LOCK(&d->lock);
  if (d->closeRequest) {
    d->threadState = kEnded;
    DV_UNLOCK(&d->lock);
    return 2;
  }
  if (d->seekRequest) {
    d->threadState = kWaitingForSeek;
    DV_UNLOCK(&d->lock);
    Thread_Sleep(1);
    return 0;
  }
  if (d->pendingSeek) {
    d->threadState = kRepositioning;
    const int64_t target = d->seekTarget;
    // The file is read again from its start with the lock released, so the main thread moves the
    // target meanwhile: while the seek is pending it reads no stock entry, and the Ogg and codec
    // state are this thread's alone.
    DV_UNLOCK(&d->lock);
    const int read = RepositionTo(d, target);
    const int stored = read < 0 ? -1 : StorePicture(d, &d->stock[0], target);
    DV_LOCK(&d->lock);
    for (TheoraFrameStock& entry : d->stock) entry.valid = 0;
    d->endOfData = 0;
    if (read < 0) {
      EndDecoding(d, nullptr);
    } else if (stored < 0) {
      EndDecoding(d, kStockFailed);
    } else {
      d->stock[0].valid = 1;
      ++d->storedCount;
    }
    d->pendingSeek = 0;
    DV_UNLOCK(&d->lock);
    return 0;
  }
  if (!d->started || d->endOfData) {
    DV_UNLOCK(&d->lock);
    Thread_Sleep(1);
    return 0;
  }
  PruneStock(d);
  const int freeSlot = FindFree(d);
  const bool targetInStock = FindStock(d, d->targetPacket) >= 0;
  if (freeSlot < 0) {
    if (d->threadState != kIdle) {
      d->threadState = kIdle;
      d->lastIdleTime = System_GetMilliseconds();
    }
    d->idleTarget = d->targetPacket;
    DV_UNLOCK(&d->lock);
    Thread_Sleep(1);
    return 0;
  }
  d->threadState = kDecoding;
  int64_t wanted;
  if (!targetInStock) {
    // Behind the reading point (a wrap or a jump back): read again from the start.
    if (d->targetPacket < d->nextPacket) Rewind(d);
    wanted = d->targetPacket;
  } else {
    wanted = d->nextPacket < d->packetCount ? d->nextPacket : 0;
    if (FindStock(d, wanted) >= 0 || AheadOfTarget(d, wanted) >= static_cast<int64_t>(d->stock.size())) {
      if (d->threadState != kIdle) {
        d->threadState = kIdle;
        d->lastIdleTime = System_GetMilliseconds();
      }
      d->idleTarget = d->targetPacket;
      DV_UNLOCK(&d->lock);
      Thread_Sleep(1);
      return 0;
    }
    // Past the last packet: on from the start, as a looping movie will want.
    if (wanted == 0 && d->nextPacket != 0) Rewind(d);
  }
  // The Ogg and codec state and the free entry are this thread's alone (a seek first waits for
  // the thread to stop), so the decode runs with the lock released.
  DV_UNLOCK(&d->lock);
  TheoraFrameStock* entry = &d->stock[static_cast<size_t>(freeSlot)];
  const int read = ReadPacketsTo(d, wanted);
  const int stored = read < 0 ? -1 : StorePicture(d, entry, wanted);
  DV_LOCK(&d->lock);
  if (read < 0) {
    EndDecoding(d, nullptr);
  } else if (stored < 0) {
    EndDecoding(d, kStockFailed);
  } else {
    entry->valid = 1;
    ++d->storedCount;
  }
  DV_UNLOCK(&d->lock);
  return 0;
}

void ThreadMain(ThreadRecord*, void* parameter) {
  TheoraDecoder* d = static_cast<TheoraDecoder*>(parameter);
  while (DecodeStep(d) != 2) {
  }
}

int StartThread(TheoraDecoder* d) {
  d->seekRequest = 1;
  d->threadState = kIdle;
  d->lastIdleTime = System_GetMilliseconds();
  if (Thread_Launch(&d->thread, ThreadMain, d) < 0) return -1;
  // 0: the thread has not stopped itself yet, and a resume now would be lost.
  int resumed;
  while ((resumed = Thread_Resume(&d->thread)) == 0) Thread_Sleep(0);
  if (resumed < 0) {
    // Never resumed, the thread stays stopped before its first step and never reads the decoder.
    // Its handle is let go without Thread_Close, which waits seconds for an end it never reaches.
    d->thread.osHandle = nullptr;
    return -1;
  }
  d->threadMade = 1;
  return 0;
}

// Waits, with the lock held on return, until the target's picture is in stock: its index, or -1
// (lock released) when it cannot come.
int WaitForTarget(TheoraDecoder* d) {
  int64_t firstSeen = -1;
  for (;;) {
    DV_LOCK(&d->lock);
    if (d->threadState == kEnded) break;
    // A reposition whose data ended or whose picture could not be stored leaves the thread resting
    // in that state with the end of data set: nothing more comes until the next seek.
    if (!d->pendingSeek && (d->threadState != kRepositioning || d->endOfData)) {
      const int index = FindStock(d, d->targetPacket);
      if (index >= 0) return index;
      if (d->endOfData) break;
      if (firstSeen < 0) firstSeen = d->storedCount;
      const bool threadRests = d->threadState == kIdle && d->idleTarget == d->targetPacket;
      if (threadRests ||
          d->storedCount - firstSeen > d->packetCount + 2 * static_cast<int64_t>(d->stock.size())) {
        Log_AddUtf16(u"Theora ムービーの表示するフレームがデコードされませんでした\n");
        break;
      }
    }
    const int repositioning = d->threadState == kRepositioning;
    DV_UNLOCK(&d->lock);
    Thread_Sleep(repositioning ? 1 : 0);
  }
  DV_UNLOCK(&d->lock);
  return -1;
}

void ClearMadeFlags(TheoraDecoder* d) { d->rgbMade = d->graphsMade = d->surfaceMade = 0; }

// ---- Colour conversion ----

int ClampByte(int value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// One row of the 2 x 2 conversion: (19070 x (Y - 16) + chroma term) >> 14 per channel, clamped to
// a byte. Eight pixels at a time: the luma product from a pairwise multiply-add, the clamping from
// the saturating packs.
void ConvertBlockRow(const uint8_t* luma, const int32_t* r, const int32_t* g, const int32_t* b, int width,
                     uint32_t* pixels) {
  const __m128i zero = _mm_setzero_si128(), lumaOffset = _mm_set1_epi16(16);
  const __m128i lumaScale = _mm_set1_epi32(19070), opaque = _mm_set1_epi8(static_cast<char>(0xFF));
  const auto load = [](const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i y16 =
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + x)), zero),
                      lumaOffset);
    const __m128i lLow = _mm_madd_epi16(_mm_unpacklo_epi16(y16, zero), lumaScale);
    const __m128i lHigh = _mm_madd_epi16(_mm_unpackhi_epi16(y16, zero), lumaScale);
    const auto channel = [&](const int32_t* term) {
      return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lLow, load(term + x)), 14),
                             _mm_srai_epi32(_mm_add_epi32(lHigh, load(term + x + 4)), 14));
    };
    const __m128i blueGreen = _mm_packus_epi16(channel(b), channel(g));
    const __m128i redAlpha = _mm_unpacklo_epi8(_mm_packus_epi16(channel(r), zero), opaque);
    const __m128i bgPairs = _mm_unpacklo_epi8(blueGreen, _mm_srli_si128(blueGreen, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x), _mm_unpacklo_epi16(bgPairs, redAlpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x + 4), _mm_unpackhi_epi16(bgPairs, redAlpha));
  }
  for (; x < width; ++x) {
    const int l = 19070 * (luma[x] - 16);
    pixels[x] = 0xFF000000u | static_cast<uint32_t>(ClampByte((l + r[x]) >> 14)) << 16 |
                static_cast<uint32_t>(ClampByte((l + g[x]) >> 14)) << 8 |
                static_cast<uint32_t>(ClampByte((l + b[x]) >> 14));
  }
}

// The chroma terms of the tables for the columns of a row pair, each for the two columns its sample
// covers, as their formulas: four samples at a time from pairwise multiply-adds of (u - 128,
// v - 128), 33062 x (u - 128) taken as 16531 x twice u - 128. Returns the first column left.
int ChromaTerms(const uint8_t* uv, int width, int32_t* red, int32_t* green, int32_t* blue) {
  const __m128i zero = _mm_setzero_si128(), centre = _mm_set1_epi16(128);
  const __m128i redWeights = _mm_set1_epi32(26148 << 16);
  const __m128i greenWeights = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(-13320) << 16 | (-6406 & 0xFFFF)));
  const __m128i blueWeight = _mm_set1_epi16(16531);
  const auto storePairs = [](int32_t* to, __m128i terms) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi32(terms, terms));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), _mm_unpackhi_epi32(terms, terms));
  };
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i samples =
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv + x)), zero), centre);
    const __m128i uTwice =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(samples, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    storePairs(red + x, _mm_madd_epi16(samples, redWeights));
    storePairs(green + x, _mm_madd_epi16(samples, greenWeights));
    storePairs(blue + x, _mm_madd_epi16(uTwice, blueWeight));
  }
  return x;
}

int ClampFloat(float value) { return value < 0 ? 0 : value > 255 ? 255 : static_cast<int>(value); }

// Any subsampling or offset: per pixel in single precision.
uint32_t FloatPixel(int luma, int uSample, int vSample) {
  const float u = static_cast<float>(uSample) - 128.0f, v = static_cast<float>(vSample) - 128.0f;
  const float l = (static_cast<float>(luma) - 16.0f) * 1.164f;
  const uint32_t r = static_cast<uint32_t>(ClampFloat(l + 1.596f * v));
  const uint32_t g = static_cast<uint32_t>(ClampFloat(l - 0.391f * u - 0.813f * v));
  const uint32_t b = static_cast<uint32_t>(ClampFloat(l + 2.018f * u));
  return 0xFF000000u | r << 16 | g << 8 | b;
}

void ConvertPixels(const TheoraDecoder* d, const TheoraFrameStock& e, BASEIMAGE* out) {
  const int width = d->pictureWidth, height = d->pictureHeight;
  for (int y = 0; y < height; ++y) {
    const uint8_t* luma = &e.y[static_cast<size_t>(y) * width];
    const int chromaRow = ((d->pictureY + y) >> d->chromaShiftY) - d->chromaY;
    const uint8_t* uv = &e.uv[static_cast<size_t>(chromaRow) * d->chromaWidth * 2];
    uint32_t* row = reinterpret_cast<uint32_t*>(out->pixels + static_cast<intptr_t>(y) * out->pitch);
    for (int x = 0; x < width; ++x) {
      const int column = ((d->pictureX + x) >> d->chromaShiftX) - d->chromaX;
      row[x] = FloatPixel(luma[x], uv[column * 2], uv[column * 2 + 1]);
    }
  }
}

void ConvertToRgb(TheoraDecoder* d, const TheoraFrameStock& e) {
  const bool blocks =
      d->chromaShiftX == 1 && d->chromaShiftY == 1 && (d->pictureX & 1) == 0 && (d->pictureY & 1) == 0;
  if (blocks) {
    Theora_ConvertI420Blocks(e.y.data(), d->pictureWidth, e.uv.data(), d->chromaWidth * 2, d->pictureWidth,
                             d->pictureHeight, &d->rgbImage);
  } else {
    ConvertPixels(d, e, &d->rgbImage);
  }
  d->rgbMade = 1;
}

void MakeGraphs(TheoraDecoder* d, const TheoraFrameStock& e) {
  const TheoraGraphServices& g = g_graphServices;
  if (!g.shaderModel || !g.makeGraph || !g.transfer || g.shaderModel() <= 199) return;
  if (d->yGraph < 0) {
    d->yGraph = g.makeGraph(d->pictureWidth, d->pictureHeight, 1);
    if (d->yGraph >= 0 && g.setDeleteNotify) g.setDeleteNotify(d->yGraph, &d->yGraph);
  }
  if (d->uvGraph < 0) {
    d->uvGraph = g.makeGraph(d->chromaWidth, d->chromaHeight, 2);
    if (d->uvGraph >= 0 && g.setDeleteNotify) g.setDeleteNotify(d->uvGraph, &d->uvGraph);
  }
  if (d->yGraph < 0 || d->uvGraph < 0) return;
  g.transfer(d->yGraph, e.y.data(), d->pictureWidth, d->pictureWidth, d->pictureHeight, 1);
  g.transfer(d->uvGraph, e.uv.data(), d->chromaWidth * 2, d->chromaWidth, d->chromaHeight, 2);
  d->graphsMade = 1;
}

void FreeDecoder(TheoraDecoder* d) {
  if (d->threadMade) {
    DV_LOCK(&d->lock);
    d->closeRequest = 1;
    DV_UNLOCK(&d->lock);
    for (;;) {
      DV_LOCK(&d->lock);
      const int state = d->threadState;
      DV_UNLOCK(&d->lock);
      if (state == kEnded) break;
      Thread_Sleep(1);
    }
    Thread_Close(&d->thread);
  }
  BaseImage_Free(&d->rgbImage);
  const TheoraGraphServices& g = g_graphServices;
  if (g.deleteGraph) {
    if (d->yGraph >= 0) g.deleteGraph(d->yGraph);
    if (d->uvGraph >= 0) g.deleteGraph(d->uvGraph);
  }
  if (d->streamMade) ogg_stream_clear(&d->oggStream);
  if (d->codec) th_decode_free(d->codec);
  if (d->setup) th_setup_free(d->setup);
  th_comment_clear(&d->comment);
  th_info_clear(&d->info);
  ogg_sync_clear(&d->sync);
  Lock_Delete(&d->lock);
  delete d;
}

TheoraDecoder* OpenDecoder(const StreamFunctions* functions, void* stream, int stockCount, bool* damaged) {
  if (!functions || !stream || stockCount <= 0) return nullptr;
  char magic[4] = {};
  if (functions->Read(magic, 1, 4, stream) != 4 || std::memcmp(magic, "OggS", 4) != 0) {
    functions->Seek(stream, 0, SEEK_SET);
    return nullptr;
  }
  functions->Seek(stream, 0, SEEK_SET);
  TheoraDecoder* d = new (std::nothrow) TheoraDecoder();
  if (!d) {
    Log_AddUtf16(u"Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
    return nullptr;
  }
  Lock_Init(&d->lock);
  d->functions = *functions;
  d->stream = stream;
  d->currentFrame = -1;
  d->targetPacket = -1;
  d->idleTarget = -2;
  d->yGraph = d->uvGraph = -1;
  ogg_sync_init(&d->sync);
  th_info_init(&d->info);
  th_comment_init(&d->comment);
  // Once a Theora identification header is met the file holds a Theora stream: a refusal for its
  // content from there on is a damaged movie.
  if (ReadHeaders(d) < 0 || !(d->codec = th_decode_alloc(&d->info, d->setup))) {
    *damaged = d->theoraFound != 0;
    FreeDecoder(d);
    return nullptr;
  }
  // The timing divides by the frame rate and by the packet count.
  if (d->info.fps_numerator == 0 || d->info.fps_denominator == 0 || d->info.pic_width == 0 ||
      d->info.pic_height == 0) {
    *damaged = true;
    FreeDecoder(d);
    return nullptr;
  }
  SetPictureRegion(d);
  const char16_t* tableFailed = ReserveTables(d);
  if (tableFailed == nullptr) tableFailed = IndexFile(d, damaged);
  if (tableFailed != nullptr) {
    Log_AddUtf16(tableFailed);
    FreeDecoder(d);
    return nullptr;
  }
  if (d->packetCount == 0 || d->frameTable.empty()) {
    *damaged = true;
    FreeDecoder(d);
    return nullptr;
  }
  if (BaseImage_AllocXRGB8(d->pictureWidth, d->pictureHeight, &d->rgbImage) < 0) {
    Log_AddUtf16(u"Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
    FreeDecoder(d);
    return nullptr;
  }
  try {
    d->stock.resize(static_cast<size_t>(stockCount));
  } catch (const std::bad_alloc&) {
    Log_AddUtf16(kStockFailed);
    FreeDecoder(d);
    return nullptr;
  }
  if (StartThread(d) < 0) {
    Log_AddUtf16(u"Theora ムービーデコード用スレッドの作成に失敗しました\n");
    FreeDecoder(d);
    return nullptr;
  }
  Theora_SeekToFrame(d, 0);
  DV_LOCK(&d->lock);
  d->started = 1;
  DV_UNLOCK(&d->lock);
  Theora_UpdateImages(d, 1, 1, 1, 0);
  return d;
}

}  // namespace

TheoraDecoder* Theora_Open(const StreamFunctions* functions, void* stream, int stockCount, int, int* damaged) {
  bool refusedContent = false;
  TheoraDecoder* decoder = OpenDecoder(functions, stream, stockCount, &refusedContent);
  if (damaged) *damaged = refusedContent ? 1 : 0;
  return decoder;
}

int Theora_Close(TheoraDecoder* decoder) {
  if (decoder) FreeDecoder(decoder);
  return 0;
}

int Theora_GetInfo(TheoraDecoder* d, TheoraInfo* info) {
  if (!d || !info) return -1;
  info->framesPerSecond =
      static_cast<double>(d->info.fps_numerator) / static_cast<double>(d->info.fps_denominator);
  info->frameCount = static_cast<int>(d->frameTable.size());
  info->width = d->pictureWidth;
  info->height = d->pictureHeight;
  return 0;
}

int Theora_GetCurrentFrame(TheoraDecoder* d) { return d ? d->currentFrame : -1; }

int Theora_AdvanceFrames(TheoraDecoder* d, int frames) {
  if (!d || frames <= 0) return 0;
  const int count = static_cast<int>(d->frameTable.size());
  DV_LOCK(&d->lock);
  d->currentFrame = static_cast<int>((static_cast<int64_t>(d->currentFrame) + frames) % count);
  d->targetPacket = d->frameTable[static_cast<size_t>(d->currentFrame)];
  ClearMadeFlags(d);
  DV_UNLOCK(&d->lock);
  return 0;
}

int Theora_SeekToFrame(TheoraDecoder* d, int frame) {
  if (!d) return -1;
  const int count = static_cast<int>(d->frameTable.size());
  if (frame < 0) frame = 0;
  if (frame >= count) frame = count - 1;
  const int64_t packet = d->frameTable[static_cast<size_t>(frame)];
  if (packet == d->targetPacket) {
    d->currentFrame = frame;
    return 0;
  }
  ClearMadeFlags(d);
  DV_LOCK(&d->lock);
  d->seekRequest = 1;
  DV_UNLOCK(&d->lock);
  for (;;) {
    DV_LOCK(&d->lock);
    const int state = d->threadState;
    if (state == kWaitingForSeek || state == kEnded) {
      d->targetPacket = d->seekTarget = packet;
      d->currentFrame = frame;
      d->pendingSeek = 1;
      d->seekRequest = 0;
      DV_UNLOCK(&d->lock);
      return 0;
    }
    DV_UNLOCK(&d->lock);
    Thread_Sleep(0);
  }
}

int Theora_SeekToTime(TheoraDecoder* d, int64_t microseconds) {
  if (!d) return -1;
  // Exact in integers: the time a frame starts at gives that frame, not the one before.
  const __int128 frame = static_cast<__int128>(microseconds) * d->info.fps_numerator /
                         (static_cast<__int128>(1000000) * d->info.fps_denominator);
  return Theora_SeekToFrame(d, frame > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(frame));
}

int Theora_UpdateImages(TheoraDecoder* d, int wantRgb, int wantGraphs, int, int) {
  if (!d) return 0;
  const bool graphsPossible =
      g_graphServices.shaderModel && g_graphServices.makeGraph && g_graphServices.shaderModel() > 199;
  const bool rgbMissing = wantRgb && !d->rgbMade;
  const bool graphsMissing = wantGraphs && graphsPossible && !d->graphsMade;
  if (!rgbMissing && !graphsMissing) return 0;
  const int index = WaitForTarget(d);
  if (index < 0) return 0;
  const TheoraFrameStock& entry = d->stock[static_cast<size_t>(index)];
  // Only the main thread moves the target, and the thread never touches the target's entry, so
  // the picture is read with the lock released and the thread decodes ahead meanwhile.
  DV_UNLOCK(&d->lock);
  if (graphsMissing) MakeGraphs(d, entry);
  if (rgbMissing) ConvertToRgb(d, entry);
  return 1;
}

BASEIMAGE* Theora_GetFrameImage(TheoraDecoder* d) {
  if (!d) return nullptr;
  if (!d->rgbMade) Theora_UpdateImages(d, 1, 0, 0, 0);
  return &d->rgbImage;
}

int Theora_GetYGraph(TheoraDecoder* d) { return d ? d->yGraph : -1; }
int Theora_GetUvGraph(TheoraDecoder* d) { return d ? d->uvGraph : -1; }
void* Theora_GetYuvSurface(TheoraDecoder*) { return nullptr; }

int Theora_RequestRefresh(TheoraDecoder* d) {
  if (!d) return -1;
  d->refreshFlag = 1;
  ClearMadeFlags(d);
  return 0;
}

int Theora_CopyCurrentPlanes(TheoraDecoder* d, TheoraPlanes* planes) {
  if (!d || !planes) return -1;
  planes->yWidth = d->pictureWidth;
  planes->yHeight = d->pictureHeight;
  planes->uvWidth = d->chromaWidth;
  planes->uvHeight = d->chromaHeight;
  if (!planes->y && !planes->uv) return 0;
  const int index = WaitForTarget(d);
  if (index < 0) return -1;
  const TheoraFrameStock& entry = d->stock[static_cast<size_t>(index)];
  if (planes->y) std::memcpy(planes->y, entry.y.data(), entry.y.size());
  if (planes->uv) std::memcpy(planes->uv, entry.uv.data(), entry.uv.size());
  DV_UNLOCK(&d->lock);
  return 0;
}

void Theora_ConvertI420Blocks(const uint8_t* luma, int lumaPitch, const uint8_t* uv, int uvPitch, int width,
                              int height, BASEIMAGE* out) {
  const YuvToRgbTableSet& t = YuvToRgbTables;
  // The chroma terms of a run of columns at a time, kept on the stack: the conversion runs while a
  // movie plays and must not fail for want of memory. A run is even, so it starts on a U byte.
  constexpr int kRun = 256;
  int32_t red[kRun + 1], green[kRun + 1], blue[kRun + 1];
  for (int y = 0; y < height; y += 2) {
    const int rows = y + 1 < height ? 2 : 1;
    for (int first = 0; first < width; first += kRun) {
      const int columns = std::min(kRun, width - first);
      const uint8_t* chroma = uv + static_cast<ptrdiff_t>(y >> 1) * uvPitch + first;
      int x = ChromaTerms(chroma, columns, red, green, blue);
      for (; x < columns; x += 2) {
        const int u = chroma[x], v = chroma[x + 1];
        red[x] = red[x + 1] = t.vToRed[v];
        green[x] = green[x + 1] = t.uToGreen[u] + t.vToGreen[v];
        blue[x] = blue[x + 1] = t.uToBlue[u];
      }
      for (int row = 0; row < rows; ++row) {
        ConvertBlockRow(luma + static_cast<ptrdiff_t>(y + row) * lumaPitch + first, red, green, blue, columns,
                        reinterpret_cast<uint32_t*>(out->pixels + static_cast<intptr_t>(y + row) * out->pitch) + first);
      }
    }
  }
}

void Theora_ConvertI420Pixels(const uint8_t* luma, int lumaPitch, const uint8_t* uv, int uvPitch, int chromaWidth,
                              int chromaHeight, int width, int height, BASEIMAGE* out) {
  if (chromaWidth <= 0 || chromaHeight <= 0) return;
  for (int y = 0; y < height; ++y) {
    const uint8_t* lumaRow = luma + static_cast<ptrdiff_t>(y) * lumaPitch;
    const uint8_t* chroma = uv + static_cast<ptrdiff_t>(std::min(y >> 1, chromaHeight - 1)) * uvPitch;
    uint32_t* row = reinterpret_cast<uint32_t*>(out->pixels + static_cast<intptr_t>(y) * out->pitch);
    for (int x = 0; x < width; ++x) {
      const int column = std::min(x >> 1, chromaWidth - 1);
      row[x] = FloatPixel(lumaRow[x], chroma[column * 2], chroma[column * 2 + 1]);
    }
  }
}

}  // namespace DiVod
