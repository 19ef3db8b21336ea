// Memory source and sample grabber of the DirectShow kit (see dshow_mem_filters.h).
#include "media/windows/sound/dshow_mem_filters.h"

#include <cstring>

namespace DiVod {

namespace {
// Sample times of an asynchronous reader are byte positions in units of 100 ns per byte.
constexpr LONGLONG kUnitsPerByte = 10000000;
// {0A3E5A0E-8C10-4E38-9F5F-6C7D4A1B2C01}: the memory reader's own class id.
constexpr CLSID kMemReaderClassId = {0x0a3e5a0e, 0x8c10, 0x4e38, {0x9f, 0x5f, 0x6c, 0x7d, 0x4a, 0x1b, 0x2c, 0x01}};
constexpr CLSID kSampleGrabberClassId = {0x0a3e5a0e, 0x8c10, 0x4e38, {0x9f, 0x5f, 0x6c, 0x7d, 0x4a, 0x1b, 0x2c, 0x02}};
}  // namespace

// The request is cut to what the stream holds: with 100 bytes, a read of 20 at position 90 copies
// 10 and gives S_FALSE. A negative position or one at or past the end copies nothing, and a
// request for 0 bytes gives S_OK. The remainder is compared in 64 bits before the cast, so a
// stream longer than a LONG is cut correctly.
HRESULT D_CMemStream::Read(LONGLONG position, LONG length, BYTE* buffer, LONG* read) const {
  LONG count = 0;
  if (position >= 0 && position < length_ && length > 0)
    count = static_cast<LONG>(length_ - position < length ? length_ - position : length);
  if (count > 0) std::memcpy(buffer, data_ + position, static_cast<size_t>(count));
  *read = count;
  return count == length ? S_OK : S_FALSE;
}

D_CMemReaderPin::D_CMemReaderPin(D_CMemReader* filter, const D_CMemStream* stream, const AM_MEDIA_TYPE* type)
    : D_CBasePin(filter, PINDIR_OUTPUT, L"Output"), stream_(stream) {
  DShow_CopyMediaType(&offered_, type);
  // Auto-reset: a signal lets one waiter through and is then gone, which is why WaitForNext
  // signals again while entries remain.
  ready_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

D_CMemReaderPin::~D_CMemReaderPin() {
  DShow_FreeMediaType(&offered_);
  if (ready_ != nullptr) CloseHandle(ready_);
  // Request took a reference for each queued sample, and entries that no WaitForNext collected
  // still hold it.
  for (Done& done : done_) done.sample->Release();
}

HRESULT D_CMemReaderPin::QueryPinInterface(REFIID id, void** out) {
  if (id == IID_IAsyncReader) {
    *out = static_cast<IAsyncReader*>(this);
    AddRef();
    return S_OK;
  }
  return D_CBasePin::QueryPinInterface(id, out);
}

// Only major type and subtype have to match; the format type and format block are not compared.
HRESULT D_CMemReaderPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
  return type->majortype == offered_.majortype && type->subtype == offered_.subtype ? S_OK : S_FALSE;
}

HRESULT D_CMemReaderPin::GetMediaType(int position, AM_MEDIA_TYPE* type) {
  if (position != 0) return VFW_S_NO_MORE_ITEMS;
  return DShow_CopyMediaType(type, &offered_);
}

STDMETHODIMP D_CMemReaderPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                               IMemAllocator** actual) {
  if (properties == nullptr || actual == nullptr) return E_POINTER;
  // The alignment is raised in a copy, so the caller's structure stays as it was passed.
  ALLOCATOR_PROPERTIES wanted = *properties, got = {};
  if (wanted.cbAlign < 1) wanted.cbAlign = 1;
  IMemAllocator* allocator = preferred;
  if (allocator != nullptr) {
    // The caller ends up owning one reference to the allocator on either path, so a preferred
    // allocator needs its own AddRef here.
    allocator->AddRef();
  } else if (FAILED(DShow_CreateMemAllocator(&allocator))) {
    return VFW_E_NO_ALLOCATOR;
  }
  HRESULT result = allocator->SetProperties(&wanted, &got);
  if (FAILED(result)) {
    allocator->Release();
    *actual = nullptr;
    return result;
  }
  *actual = allocator;
  return S_OK;
}

// Turns the sample's times back into a byte range and fills its buffer. A start of 40,960,000,000
// and a stop of 46,080,000,000 mean 512 bytes from byte 4096. Request and SyncReadAligned both
// read through here.
HRESULT D_CMemReaderPin::ReadSample(IMediaSample* sample) {
  REFERENCE_TIME start = 0, stop = 0;
  BYTE* buffer = nullptr;
  if (FAILED(sample->GetTime(&start, &stop)) || FAILED(sample->GetPointer(&buffer))) return E_FAIL;
  LONGLONG length = (stop - start) / kUnitsPerByte;
  // The copy must never run past the sample's own buffer, whatever range its times ask for.
  if (length > sample->GetSize()) length = sample->GetSize();
  LONG read = 0;
  HRESULT result = stream_->Read(start / kUnitsPerByte, static_cast<LONG>(length), buffer, &read);
  // At the end of the stream fewer bytes than asked arrive and the result is S_FALSE, not a
  // failure; the actual length tells the receiver how many are valid.
  sample->SetActualDataLength(read);
  return result;
}

// The data is in memory, so the read is finished before this returns and only its result is
// queued. A read cut by the end still returns S_OK here; its S_FALSE comes out of WaitForNext.
STDMETHODIMP D_CMemReaderPin::Request(IMediaSample* sample, DWORD_PTR user) {
  if (sample == nullptr) return E_POINTER;
  D_CAutoLock lock(&queueLock_);
  if (flushing_) return VFW_E_WRONG_STATE;
  HRESULT result = ReadSample(sample);
  if (FAILED(result)) return result;
  sample->AddRef();
  done_.push_back({sample, user, result});
  SetEvent(ready_);
  return S_OK;
}

// Hands out finished requests in the order they were made. The queue is looked at before any wait,
// so a timeout of 0 works as a poll, and entries already queued are still handed out during a
// flush.
STDMETHODIMP D_CMemReaderPin::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) {
  if (sample == nullptr || user == nullptr) return E_POINTER;
  *sample = nullptr;
  *user = 0;
  for (;;) {
    {
      D_CAutoLock lock(&queueLock_);
      if (!done_.empty()) {
        Done done = done_.front();
        done_.pop_front();
        // Two requests made before anyone waits leave just one signal, so whoever takes the first
        // entry passes the signal on for the second.
        if (!done_.empty()) SetEvent(ready_);
        *sample = done.sample;
        *user = done.user;
        return done.result;
      }
      if (flushing_) return VFW_E_WRONG_STATE;
    }
    // The wait is outside the lock, since Request and BeginFlush need that lock before they can
    // signal.
    if (WaitForSingleObject(ready_, timeout) != WAIT_OBJECT_0) return VFW_E_TIMEOUT;
  }
}

// Reads on the calling thread and uses neither the queue nor the flush flag.
STDMETHODIMP D_CMemReaderPin::SyncReadAligned(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  return ReadSample(sample);
}

STDMETHODIMP D_CMemReaderPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (buffer == nullptr) return E_POINTER;
  LONG read = 0;
  return stream_->Read(position, length, buffer, &read);
}

STDMETHODIMP D_CMemReaderPin::Length(LONGLONG* total, LONGLONG* available) {
  if (total != nullptr) *total = stream_->Length();
  if (available != nullptr) *available = stream_->Length();
  return S_OK;
}

STDMETHODIMP D_CMemReaderPin::BeginFlush() {
  D_CAutoLock lock(&queueLock_);
  flushing_ = true;
  // Wakes a thread blocked in WaitForNext, which then finds the queue empty and flushing_ set and
  // returns.
  SetEvent(ready_);
  return S_OK;
}

STDMETHODIMP D_CMemReaderPin::EndFlush() {
  D_CAutoLock lock(&queueLock_);
  flushing_ = false;
  return S_OK;
}

D_CMemReader::D_CMemReader(const D_CMemStream* stream, const AM_MEDIA_TYPE* type)
    : D_CBaseFilter(kMemReaderClassId), pin_(this, stream, type) {}

// ---- Sample grabber ----

namespace {
bool Accepts(const GUID& wanted, const GUID& offered) { return wanted == GUID_NULL || wanted == offered; }
}  // namespace

D_CSampleGrabberInPin::D_CSampleGrabberInPin(D_CSampleGrabber* filter)
    : D_CBaseInputPin(filter, L"Input"), grabber_(filter) {}

HRESULT D_CSampleGrabberInPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
  const AM_MEDIA_TYPE& accepted = grabber_->accepted_;
  return Accepts(accepted.majortype, type->majortype) && Accepts(accepted.subtype, type->subtype) &&
                 Accepts(accepted.formattype, type->formattype)
             ? S_OK
             : S_FALSE;
}

// The callback sees the sample before the next filter does, and since both get the same buffer,
// changes it makes there travel downstream. Its return value is ignored.
STDMETHODIMP D_CSampleGrabberInPin::Receive(IMediaSample* sample) {
  HRESULT result = D_CBaseInputPin::Receive(sample);
  if (result != S_OK) return result;
  {
    // The lock ends with this block, before Deliver, so a filter blocking downstream does not hold
    // up SetCallback.
    D_CAutoLock calling(&grabber_->callbackLock_);
    if (grabber_->callback_ != nullptr) {
      REFERENCE_TIME start = 0, stop = 0;
      sample->GetTime(&start, &stop);
      AM_MEDIA_TYPE* changed = nullptr;
      // GetMediaType gives S_OK only when the type changes with this sample, and then allocates a
      // copy. Just the fact is passed on, so both the format block and the structure are freed
      // here.
      BOOL typeChanged = sample->GetMediaType(&changed) == S_OK;
      if (changed != nullptr) {
        DShow_FreeMediaType(changed);
        CoTaskMemFree(changed);
      }
      grabber_->callback_(sample, &start, &stop, typeChanged, grabber_->context_);
    }
  }
  // The output may stay unconnected; the grabber then ends the stream itself and reports success.
  return grabber_->output_.IsConnected() ? grabber_->output_.Deliver(sample) : S_OK;
}

STDMETHODIMP D_CSampleGrabberInPin::EndOfStream() { return grabber_->output_.DeliverEndOfStream(); }

// The flush has to travel on, because a renderer downstream may be holding the streaming thread
// inside Deliver.
STDMETHODIMP D_CSampleGrabberInPin::BeginFlush() {
  D_CBaseInputPin::BeginFlush();
  return grabber_->output_.DeliverBeginFlush();
}

STDMETHODIMP D_CSampleGrabberInPin::EndFlush() {
  D_CBaseInputPin::EndFlush();
  return grabber_->output_.DeliverEndFlush();
}

STDMETHODIMP D_CSampleGrabberInPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return grabber_->output_.DeliverNewSegment(start, stop, rate);
}

// The filter declares input_ before output_, so the input pin given to seeking_ already exists
// here. Keep that order.
D_CSampleGrabberOutPin::D_CSampleGrabberOutPin(D_CSampleGrabber* filter)
    : D_CBaseOutputPin(filter, L"Output"),
      grabber_(filter),
      seeking_(static_cast<IPin*>(this), &filter->input_) {}

// Samples pass through unconverted, so the output can only carry the input's type, and the input
// must be connected first.
HRESULT D_CSampleGrabberOutPin::CheckMediaType(const AM_MEDIA_TYPE* type) {
  const D_CBasePin& input = grabber_->input_;
  if (!input.IsConnected()) return S_FALSE;
  return type->majortype == input.ConnectedType().majortype && type->subtype == input.ConnectedType().subtype
             ? S_OK
             : S_FALSE;
}

HRESULT D_CSampleGrabberOutPin::GetMediaType(int position, AM_MEDIA_TYPE* type) {
  if (position != 0 || !grabber_->input_.IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return DShow_CopyMediaType(type, &grabber_->input_.ConnectedType());
}

HRESULT D_CSampleGrabberOutPin::QueryPinInterface(REFIID id, void** out) {
  if (id == IID_IMediaSeeking) {
    *out = static_cast<IMediaSeeking*>(&seeking_);
    // seeking_ is a member of this pin, so a reference on the pin keeps it alive.
    AddRef();
    return S_OK;
  }
  return D_CBaseOutputPin::QueryPinInterface(id, out);
}

D_CSampleGrabber::D_CSampleGrabber() : D_CBaseFilter(kSampleGrabberClassId), input_(this), output_(this) {}

D_CSampleGrabber::~D_CSampleGrabber() { DShow_FreeMediaType(&accepted_); }

// Affects later checks only; a connection already made is not tested again.
HRESULT D_CSampleGrabber::SetAcceptedMediaType(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  D_CAutoLock lock(&lock_);
  DShow_FreeMediaType(&accepted_);
  return DShow_CopyMediaType(&accepted_, type);
}

HRESULT D_CSampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  return input_.ConnectionMediaType(type);
}

HRESULT D_CSampleGrabber::SetCallback(D_SampleCallback callback, void* context) {
  D_CAutoLock lock(&callbackLock_);
  // Both fields change under one lock, so Receive cannot pair a new callback with an old context.
  callback_ = callback;
  context_ = context;
  return S_OK;
}

}  // namespace DiVod
