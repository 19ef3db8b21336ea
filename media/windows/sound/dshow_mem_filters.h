#pragma once

// The memory source and the sample grabber of the library's DirectShow kit: D_CMemReader offers
// a D_CMemStream through an asynchronous-reader output pin; D_CSampleGrabber passes samples
// through in place and shows each to a callback.
#include <deque>

#include "media/windows/sound/dshow_filter_kit.h"

namespace DiVod {

// A read-only stream over memory the caller keeps alive.
class D_CMemStream {
 public:
  D_CMemStream(const void* data, LONGLONG length) : data_(static_cast<const BYTE*>(data)), length_(length) {}
  // Copies up to length bytes from position; S_OK when all came, S_FALSE when the end cut it.
  HRESULT Read(LONGLONG position, LONG length, BYTE* buffer, LONG* read) const;
  LONGLONG Length() const { return length_; }

 private:
  const BYTE* data_;
  LONGLONG length_;
};

class D_CMemReader;

class D_CMemReaderPin : public D_CBasePin, public IAsyncReader {
 public:
  D_CMemReaderPin(D_CMemReader* filter, const D_CMemStream* stream, const AM_MEDIA_TYPE* type);
  ~D_CMemReaderPin() override;

  STDMETHODIMP QueryInterface(REFIID id, void** out) override { return D_CBasePin::QueryInterface(id, out); }
  STDMETHODIMP_(ULONG) AddRef() override { return D_CBasePin::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return D_CBasePin::Release(); }

  STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                IMemAllocator** actual) override;
  STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override;
  STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override;
  STDMETHODIMP SyncReadAligned(IMediaSample* sample) override;
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
  HRESULT QueryPinInterface(REFIID id, void** out) override;

 private:
  struct Done {
    IMediaSample* sample;
    DWORD_PTR user;
    HRESULT result;
  };
  HRESULT ReadSample(IMediaSample* sample);

  const D_CMemStream* stream_;
  AM_MEDIA_TYPE offered_ = {};
  D_CCritSec queueLock_;
  std::deque<Done> done_;
  HANDLE ready_;
};

class D_CMemReader : public D_CBaseFilter {
 public:
  // Offers the stream with the media type (copied); the stream must outlive the filter.
  D_CMemReader(const D_CMemStream* stream, const AM_MEDIA_TYPE* type);
  int GetPinCount() override { return 1; }
  D_CBasePin* GetPin(int) override { return &pin_; }

 private:
  D_CMemReaderPin pin_;
};

using D_SampleCallback = int (*)(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                 BOOL typeChanged, void* context);

class D_CSampleGrabber;

class D_CSampleGrabberInPin : public D_CBaseInputPin {
 public:
  explicit D_CSampleGrabberInPin(D_CSampleGrabber* filter);
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;

 private:
  D_CSampleGrabber* grabber_;
};

class D_CSampleGrabberOutPin : public D_CBaseOutputPin {
 public:
  explicit D_CSampleGrabberOutPin(D_CSampleGrabber* filter);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
  // Position questions go to the filter upstream.
  HRESULT QueryPinInterface(REFIID id, void** out) override;

 private:
  D_CSampleGrabber* grabber_;
  D_CSeekingPassThru seeking_;
};

class D_CSampleGrabber : public D_CBaseFilter {
 public:
  D_CSampleGrabber();
  ~D_CSampleGrabber() override;
  // The one type the input takes; GUID_NULL members take anything.
  HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type);
  // The type the input was connected with; VFW_E_NOT_CONNECTED before.
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type);
  // Waits for a callback still running, so once the callback is cleared none runs any more.
  HRESULT SetCallback(D_SampleCallback callback, void* context);

  int GetPinCount() override { return 2; }
  D_CBasePin* GetPin(int index) override {
    return index == 0 ? static_cast<D_CBasePin*>(&input_) : static_cast<D_CBasePin*>(&output_);
  }

 private:
  friend class D_CSampleGrabberInPin;
  friend class D_CSampleGrabberOutPin;
  AM_MEDIA_TYPE accepted_ = {};
  // Held while the callback runs and while it is changed.
  D_CCritSec callbackLock_;
  D_SampleCallback callback_ = nullptr;
  void* context_ = nullptr;
  D_CSampleGrabberInPin input_;
  D_CSampleGrabberOutPin output_;
};

}  // namespace DiVod
