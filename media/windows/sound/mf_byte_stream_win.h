#pragma once

// The byte stream the Media Foundation source reader reads a sound through: a sound conversion's
// stream table behind IMFByteStream, with a worker thread of its own that serves the reader's
// asynchronous reads.
#include <windows.h>
// after windows.h
#include <mfidl.h>
#include <mfobjects.h>

#include <cstdint>

#include "media/base/file_stream.h"
#include "media/base/thread.h"

namespace DiVod {

// The stream a byte stream reads: the conversion's table copy and its stream pointer (not owned).
struct MfStreamRecord {
  const StreamFunctions* functions;
  void* stream;
};

class D_SoundConvertMFByteStream : public IMFByteStream {
 public:
  D_SoundConvertMFByteStream(const MfStreamRecord& record, int64_t length);
  virtual ~D_SoundConvertMFByteStream();
  D_SoundConvertMFByteStream(const D_SoundConvertMFByteStream&) = delete;
  D_SoundConvertMFByteStream& operator=(const D_SoundConvertMFByteStream&) = delete;

  STDMETHODIMP QueryInterface(REFIID id, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
  STDMETHODIMP GetLength(QWORD* length) override;
  STDMETHODIMP SetLength(QWORD length) override;
  STDMETHODIMP GetCurrentPosition(QWORD* position) override;
  STDMETHODIMP SetCurrentPosition(QWORD position) override;
  STDMETHODIMP IsEndOfStream(BOOL* end) override;
  STDMETHODIMP Read(BYTE* buffer, ULONG count, ULONG* read) override;
  STDMETHODIMP BeginRead(BYTE* buffer, ULONG count, IMFAsyncCallback* callback, IUnknown* state) override;
  STDMETHODIMP EndRead(IMFAsyncResult* result, ULONG* read) override;
  STDMETHODIMP Write(const BYTE* buffer, ULONG count, ULONG* written) override;
  STDMETHODIMP BeginWrite(const BYTE* buffer, ULONG count, IMFAsyncCallback* callback, IUnknown* state) override;
  STDMETHODIMP EndWrite(IMFAsyncResult* result, ULONG* written) override;
  STDMETHODIMP Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags, QWORD* position) override;
  STDMETHODIMP Flush() override;
  STDMETHODIMP Close() override;

  // Creates the wake event and the worker thread: 0, or E_FAIL with nothing left behind.
  HRESULT StartWorker();
  bool HasAttributes() const { return attributes_ != nullptr; }

  // Objects alive, for tests that count destruction.
  static volatile LONG liveCount;

 private:
  static DWORD WINAPI ReadWorker(void* parameter);
  // Close; with completeQueuedRead a pending read the worker never took is ended, failed.
  HRESULT CloseStream(bool completeQueuedRead);
  // The stream position seen from outside, under the lock: while a read is pending, where the
  // read started plus what it has read so far, so the stream itself is left to the worker.
  int64_t PositionLocked();

  volatile LONG referenceCount_ = 1;
  LONG readPending_ = 0;
  // Set once the worker has taken the pending read (or the close has ended it).
  LONG readTaken_ = 0;
  IMFAsyncResult* pendingResult_ = nullptr;
  BYTE* pendingBuffer_ = nullptr;
  ULONG pendingCount_ = 0;
  ULONG bytesRead_ = 0;
  int64_t pendingStart_ = 0;
  MfStreamRecord record_;
  int64_t length_;
  IMFAttributes* attributes_ = nullptr;
  LockRecord lock_;
  HANDLE worker_ = nullptr;
  HANDLE wakeEvent_ = nullptr;
  volatile LONG stop_ = 0;
  volatile LONG workerEnded_ = 0;
  // Set by Close: the stream is the caller's again, and nothing here touches it any more.
  LONG closed_ = 0;
};

// A new byte stream over the record with one reference, or null.
D_SoundConvertMFByteStream* SoundConvertMFByteStream_Create(const MfStreamRecord& record, int64_t length);

}  // namespace DiVod
