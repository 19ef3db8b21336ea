// The sound conversion's stream as a Media Foundation byte stream. Synchronous calls run under the
// object's lock; an asynchronous read is recorded by BeginRead, performed by the worker outside
// the lock and collected by EndRead. While it is pending nothing else touches the stream.
#include "media/windows/sound/mf_byte_stream_win.h"

#include <mfapi.h>
#include <mferror.h>

#include <cstdlib>
#include <new>

#include "media/base/win_api.h"

namespace DiVod {

// Offers a sound stream to Media Foundation as readable and seekable, with one worker thread for
// asynchronous reads. StartWorker must succeed before BeginRead can be served. BeginRead stores
// the request and wakes the worker, which reads and invokes the callback; EndRead then collects
// the count and frees the single request slot. Closing stops the worker and waits for it, after
// which positions come from saved values and the underlying stream is left alone.
volatile LONG D_SoundConvertMFByteStream::liveCount = 0;

namespace {

// CloseStream sets stop_ without signalling the event, so this bounds how long an idle worker
// takes to notice.
constexpr DWORD kWorkerWaitMs = 16;
constexpr DWORD kCloseSleepMs = 2;

// Leaves the lock on every way out of the block.
class Held {
 public:
  explicit Held(LockRecord* lock) : lock_(lock) { DV_LOCK(lock_); }
  ~Held() { DV_UNLOCK(lock_); }
  // A copy would unlock the same lock a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  LockRecord* lock_;
};

}  // namespace

D_SoundConvertMFByteStream::D_SoundConvertMFByteStream(const MfStreamRecord& record, int64_t length)
    : record_(record), length_(length) {
  WinApi_EnsureLoaded();
  Lock_Init(&lock_);
  // The attributes are optional: without them QueryInterface simply refuses IMFAttributes.
  if (WinApi.MFCreateAttributes != nullptr) WinApi.MFCreateAttributes(&attributes_, 0);
  InterlockedIncrement(&liveCount);
}

D_SoundConvertMFByteStream::~D_SoundConvertMFByteStream() {
  // Nobody holds the stream to end a read with any more.
  CloseStream(false);
  if (attributes_ != nullptr) attributes_->Release();
  // Left over when a read was begun but never collected by EndRead.
  if (pendingResult_ != nullptr) pendingResult_->Release();
  Lock_Delete(&lock_);
  InterlockedDecrement(&liveCount);
}

// The object lives in the process heap, not the library's: a parser thread that Media Foundation
// left inside a read may drop the last reference after the library has ended and its heaps are gone.
D_SoundConvertMFByteStream* SoundConvertMFByteStream_Create(const MfStreamRecord& record, int64_t length) {
  void* memory = std::calloc(1, sizeof(D_SoundConvertMFByteStream));
  if (memory == nullptr) return nullptr;
  // Built in place in calloc memory; Release undoes this with an explicit destructor call and
  // free, so the object must not be deleted.
  return new (memory) D_SoundConvertMFByteStream(record, length);
}

STDMETHODIMP D_SoundConvertMFByteStream::QueryInterface(REFIID id, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  // IUnknown answers with the byte stream itself, so that the object keeps one identity.
  if (IsEqualIID(id, __uuidof(IMFByteStream)) || IsEqualIID(id, __uuidof(IUnknown))) {
    *out = static_cast<IMFByteStream*>(this);
    AddRef();
    return S_OK;
  }
  if (IsEqualIID(id, __uuidof(IMFAttributes)) && attributes_ != nullptr) {
    *out = attributes_;
    // The reference counts on the separate attributes object and does not keep the byte stream
    // alive.
    attributes_->AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) D_SoundConvertMFByteStream::AddRef() { return InterlockedIncrement(&referenceCount_); }

STDMETHODIMP_(ULONG) D_SoundConvertMFByteStream::Release() {
  // The decremented value is kept in a local, because after the decrement another thread may drop
  // the last reference and free the object.
  LONG count = InterlockedDecrement(&referenceCount_);
  if (count == 0) {
    this->~D_SoundConvertMFByteStream();
    std::free(this);
    return 0;
  }
  return static_cast<ULONG>(count);
}

STDMETHODIMP D_SoundConvertMFByteStream::GetCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  *capabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
  return S_OK;
}

STDMETHODIMP D_SoundConvertMFByteStream::GetLength(QWORD* length) {
  if (length == nullptr) return E_POINTER;
  *length = static_cast<QWORD>(length_);
  return S_OK;
}

STDMETHODIMP D_SoundConvertMFByteStream::SetLength(QWORD) { return E_NOTIMPL; }

// The caller holds the lock. While a read is pending the worker may be using the stream, so the
// position is computed: a read begun at 4096 reports 4096 until its 1000 bytes are stored, then
// 5096. After closing, the same sum gives the last position.
int64_t D_SoundConvertMFByteStream::PositionLocked() {
  if (readPending_ != 0 || closed_ != 0) return pendingStart_ + bytesRead_;
  return record_.functions->Tell(record_.stream);
}

STDMETHODIMP D_SoundConvertMFByteStream::GetCurrentPosition(QWORD* position) {
  if (position == nullptr) return E_POINTER;
  Held held(&lock_);
  *position = static_cast<QWORD>(PositionLocked());
  return S_OK;
}

STDMETHODIMP D_SoundConvertMFByteStream::SetCurrentPosition(QWORD position) {
  return Seek(msoBegin, static_cast<LONGLONG>(position), 0, nullptr);
}

STDMETHODIMP D_SoundConvertMFByteStream::IsEndOfStream(BOOL* end) {
  if (end == nullptr) return E_POINTER;
  Held held(&lock_);
  *end = PositionLocked() >= length_ ? TRUE : FALSE;
  return S_OK;
}

STDMETHODIMP D_SoundConvertMFByteStream::Read(BYTE* buffer, ULONG count, ULONG* read) {
  Held held(&lock_);
  if (readPending_ != 0 || closed_ != 0) return E_FAIL;
  // A failed read counts as 0 bytes and still returns S_OK. The lock is held throughout, so other
  // calls wait for it.
  int64_t got = record_.functions->Read(buffer, 1, count, record_.stream);
  if (read != nullptr) *read = static_cast<ULONG>(got < 0 ? 0 : got);
  return S_OK;
}

STDMETHODIMP D_SoundConvertMFByteStream::BeginRead(BYTE* buffer, ULONG count, IMFAsyncCallback* callback,
                                                   IUnknown* state) {
  Held held(&lock_);
  if (readPending_ != 0 || closed_ != 0) return E_FAIL;
  IMFAsyncResult* result = nullptr;
  // Made before any field changes, so a failure leaves the stream free for another read.
  HRESULT created = WinApi.MFCreateAsyncResult(nullptr, callback, state, &result);
  if (FAILED(created)) return created;
  // Keeps the reference from the creation until EndRead, or the destructor if EndRead never comes.
  pendingResult_ = result;
  pendingBuffer_ = buffer;
  pendingCount_ = count;
  bytesRead_ = 0;
  pendingStart_ = record_.functions->Tell(record_.stream);
  readPending_ = 1;
  readTaken_ = 0;
  // Signalled last and under the lock, so the worker finds the whole request recorded when it gets
  // in.
  WinApi.SetEvent(wakeEvent_);
  return S_OK;
}

STDMETHODIMP D_SoundConvertMFByteStream::EndRead(IMFAsyncResult* result, ULONG* read) {
  Held held(&lock_);
  // Only the result of the pending read is accepted. The byte count is final once the callback has
  // been invoked, and a read cut off by Close reports its failed status here.
  if (readPending_ == 0 || result != pendingResult_) return E_FAIL;
  if (read != nullptr) *read = bytesRead_;
  const HRESULT status = pendingResult_->GetStatus();
  pendingResult_->Release();
  pendingResult_ = nullptr;
  readPending_ = 0;
  return FAILED(status) ? status : S_OK;
}

STDMETHODIMP D_SoundConvertMFByteStream::Write(const BYTE*, ULONG, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP D_SoundConvertMFByteStream::BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) {
  return E_NOTIMPL;
}

STDMETHODIMP D_SoundConvertMFByteStream::EndWrite(IMFAsyncResult*, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP D_SoundConvertMFByteStream::Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD,
                                              QWORD* position) {
  Held held(&lock_);
  if (origin != msoBegin && origin != msoCurrent) return E_INVALIDARG;
  // A pending read or a closed stream is not moved, and position is not written, though the answer
  // is S_OK.
  if (readPending_ != 0 || closed_ != 0) return S_OK;
  record_.functions->Seek(record_.stream, offset, origin == msoBegin ? SEEK_SET : SEEK_CUR);
  if (position != nullptr) *position = static_cast<QWORD>(record_.functions->Tell(record_.stream));
  return S_OK;
}

STDMETHODIMP D_SoundConvertMFByteStream::Flush() { return E_NOTIMPL; }

STDMETHODIMP D_SoundConvertMFByteStream::Close() { return CloseStream(true); }

HRESULT D_SoundConvertMFByteStream::CloseStream(bool completeQueuedRead) {
  {
    Held held(&lock_);
    // Saves the position for later queries on the first close. With a read pending, pendingStart_
    // and bytesRead_ already describe it and must stay.
    if (closed_ == 0 && readPending_ == 0) pendingStart_ = record_.functions->Tell(record_.stream), bytesRead_ = 0;
    closed_ = 1;
    // Set under the lock in which the worker takes a read, so a queued read was either taken
    // before this point or never will be.
    stop_ = 1;
  }
  // Waited for outside the lock, which the worker needs to store its result and leave; holding it
  // here would block both.
  if (worker_ != nullptr) {
    while (workerEnded_ == 0) WinApi.Sleep(kCloseSleepMs);
    WinApi.WaitForSingleObject(worker_, INFINITE);
    WinApi.CloseHandle(worker_);
    WinApi.CloseHandle(wakeEvent_);
    worker_ = nullptr;
    wakeEvent_ = nullptr;
  }
  // A read the worker never took would leave its caller waiting for ever (a parser thread with a
  // reader's read queued behind it): it ends now, failed, and EndRead reports that.
  IMFAsyncResult* cut = nullptr;
  {
    Held held(&lock_);
    if (completeQueuedRead && readPending_ != 0 && readTaken_ == 0 && pendingResult_ != nullptr) {
      // Marks the read as dealt with, so a second Close does not complete it again. readPending_
      // stays set for EndRead to clear.
      readTaken_ = 1;
      bytesRead_ = 0;
      cut = pendingResult_;
      // The callback may call EndRead, which drops the stored reference; this one keeps the result
      // alive until the invocation is over.
      cut->AddRef();
      cut->SetStatus(MF_E_SHUTDOWN);
    }
  }
  if (cut != nullptr) {
    WinApi.MFInvokeCallback(cut);
    cut->Release();
  }
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::StartWorker() {
  // An auto-reset event: each signal from BeginRead wakes the worker once.
  wakeEvent_ = WinApi.CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (wakeEvent_ == nullptr) return E_FAIL;
  // The flags are reset before the thread exists, since it reads stop_ at once.
  stop_ = 0;
  workerEnded_ = 0;
  DWORD threadId = 0;
  worker_ = WinApi.CreateThread(nullptr, 0, ReadWorker, this, 0, &threadId);
  if (worker_ == nullptr) {
    WinApi.CloseHandle(wakeEvent_);
    wakeEvent_ = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

DWORD WINAPI D_SoundConvertMFByteStream::ReadWorker(void* parameter) {
  auto* self = static_cast<D_SoundConvertMFByteStream*>(parameter);
  for (;;) {
    DWORD woken = WAIT_TIMEOUT;
    while (self->stop_ == 0) {
      woken = WinApi.WaitForSingleObject(self->wakeEvent_, kWorkerWaitMs);
      if (woken != WAIT_TIMEOUT) break;
    }
    DV_LOCK(&self->lock_);
    // Checked again under the lock, because a close may have come between the wake-up and here. A
    // failed wait or a wake without a request also ends the worker.
    if (woken != WAIT_OBJECT_0 || self->stop_ != 0 || self->readPending_ == 0) {
      DV_UNLOCK(&self->lock_);
      break;
    }
    // From here the worker owes the callback, and CloseStream leaves this read to it.
    self->readTaken_ = 1;
    BYTE* buffer = self->pendingBuffer_;
    ULONG count = self->pendingCount_;
    IMFAsyncResult* result = self->pendingResult_;
    DV_UNLOCK(&self->lock_);
    int64_t got = self->record_.functions->Read(buffer, 1, count, self->record_.stream);
    DV_LOCK(&self->lock_);
    // Stored before the callback is invoked, so that EndRead called from there returns the right
    // count.
    self->bytesRead_ = static_cast<ULONG>(got < 0 ? 0 : got);
    DV_UNLOCK(&self->lock_);
    // Invoked without the lock, which EndRead takes. The result is not touched afterwards, as
    // EndRead may already have released it.
    WinApi.MFInvokeCallback(result);
  }
  // The worker's last use of the object; CloseStream polls for it and then waits for the thread
  // itself.
  InterlockedExchange(&self->workerEnded_, 1);
  return 0;
}

}  // namespace DiVod
