#pragma once

// The library's own small DirectShow filter framework (the compiler's headers carry no base
// classes): a base filter, input and output pins with media-type enumeration, IMemInputPin and
// the allocator hand-over. Pins share the reference count of their filter. Every object starts
// with one reference owned by its creator. Buffers come from the system's memory allocator.
#include <windows.h>
// The DirectShow interfaces without dshow.h, whose string helpers the Windows table cannot take.
#include <strmif.h>
// after strmif.h
#include <amvideo.h>
#include <control.h>
#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cstdint>

namespace DiVod {

// Media types: a copy owns its format block (CoTaskMemAlloc) and a reference to its object.
void DShow_FreeMediaType(AM_MEDIA_TYPE* type);
HRESULT DShow_CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A new empty allocator of the system's memory-allocator class.
HRESULT DShow_CreateMemAllocator(IMemAllocator** allocator);
// The first pin of the filter whose direction (0 input, 1 output) matches, with a reference
// held; null when none.
IPin* DShow_FindPin(IBaseFilter* filter, int direction);

class D_CCritSec {
 public:
  D_CCritSec();
  ~D_CCritSec();
  void Enter();
  void Leave();
  D_CCritSec(const D_CCritSec&) = delete;
  D_CCritSec& operator=(const D_CCritSec&) = delete;

 private:
  CRITICAL_SECTION section_;
};

class D_CAutoLock {
 public:
  explicit D_CAutoLock(D_CCritSec* lock) : lock_(lock) { lock_->Enter(); }
  ~D_CAutoLock() { lock_->Leave(); }
  D_CAutoLock(const D_CAutoLock&) = delete;
  D_CAutoLock& operator=(const D_CAutoLock&) = delete;

 private:
  D_CCritSec* lock_;
};

class D_CBaseFilter;

class D_CBasePin : public IPin {
 public:
  D_CBasePin(D_CBaseFilter* filter, PIN_DIRECTION direction, const wchar_t* name);
  virtual ~D_CBasePin();

  STDMETHODIMP QueryInterface(REFIID id, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
  STDMETHODIMP QueryId(LPWSTR* id) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
  STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // S_OK for a type the pin takes.
  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
  // The pin's own type at the position: S_OK, or VFW_S_NO_MORE_ITEMS past the last.
  virtual HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type);
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
  virtual HRESULT CompleteConnect(IPin* peer);
  virtual void BreakConnect();
  // Interfaces beyond IPin, asked by QueryInterface.
  virtual HRESULT QueryPinInterface(REFIID id, void** out);
  // Filter state changes: stopped to paused, and back.
  virtual HRESULT Active();
  virtual HRESULT Inactive();

  bool IsConnected() const { return peer_ != nullptr; }
  IPin* Peer() const { return peer_; }
  const AM_MEDIA_TYPE& ConnectedType() const { return type_; }
  D_CBaseFilter* Filter() const { return filter_; }

 protected:
  D_CBaseFilter* filter_;
  PIN_DIRECTION direction_;
  wchar_t name_[64];
  IPin* peer_ = nullptr;
  AM_MEDIA_TYPE type_ = {};
  bool flushing_ = false;

 private:
  HRESULT AttemptConnection(IPin* receiver, const AM_MEDIA_TYPE* type);
  HRESULT TryTypes(IPin* receiver, const AM_MEDIA_TYPE* wanted, IEnumMediaTypes* types);
};

class D_CBaseInputPin : public D_CBasePin, public IMemInputPin {
 public:
  D_CBaseInputPin(D_CBaseFilter* filter, const wchar_t* name);
  ~D_CBaseInputPin() override;

  STDMETHODIMP QueryInterface(REFIID id, void** out) override { return D_CBasePin::QueryInterface(id, out); }
  STDMETHODIMP_(ULONG) AddRef() override { return D_CBasePin::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return D_CBasePin::Release(); }

  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
  STDMETHODIMP ReceiveCanBlock() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  HRESULT QueryPinInterface(REFIID id, void** out) override;
  void BreakConnect() override;

 protected:
  IMemAllocator* allocator_ = nullptr;
};

class D_CBaseOutputPin : public D_CBasePin {
 public:
  D_CBaseOutputPin(D_CBaseFilter* filter, const wchar_t* name);
  ~D_CBaseOutputPin() override;

  HRESULT CompleteConnect(IPin* peer) override;
  void BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  // The buffers asked of the allocator when connecting.
  virtual void DecideBufferSize(ALLOCATOR_PROPERTIES* properties);

  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

 protected:
  IMemInputPin* input_ = nullptr;
  IMemAllocator* allocator_ = nullptr;
};

// IMediaSeeking of a filter or pin that passes every question to the filter feeding an input
// pin, asked afresh at each call; its references are its owner's.
class D_CSeekingPassThru : public IMediaSeeking {
 public:
  D_CSeekingPassThru(IUnknown* owner, D_CBasePin* input) : owner_(owner), input_(input) {}
  STDMETHODIMP QueryInterface(REFIID id, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }
  STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* capabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                 const GUID* sourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetRate(double* rate) override;
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

 private:
  template <typename Call>
  HRESULT Forward(Call call);
  IUnknown* owner_;
  D_CBasePin* input_;
};

class D_CBaseFilter : public IBaseFilter {
 public:
  explicit D_CBaseFilter(const CLSID& classId);
  virtual ~D_CBaseFilter();

  STDMETHODIMP QueryInterface(REFIID id, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetClassID(CLSID* classId) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD milliseconds, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  STDMETHODIMP EnumPins(IEnumPins** pins) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;

  virtual int GetPinCount() = 0;
  virtual D_CBasePin* GetPin(int index) = 0;
  virtual HRESULT QueryFilterInterface(REFIID id, void** out);
  // Called after every state change, with the filter lock held.
  virtual void OnStateChanged() {}

  // Sends an event to the graph's event sink.
  HRESULT NotifyEvent(long code, LONG_PTR first, LONG_PTR second);
  FILTER_STATE State() const { return state_; }
  REFERENCE_TIME StartTime() const { return start_; }
  IReferenceClock* Clock() const { return clock_; }
  D_CCritSec* Lock() { return &lock_; }
  // The current reference count, for checks that every reference was given back.
  LONG ReferenceCount() const { return references_; }

 protected:
  D_CCritSec lock_;
  volatile LONG references_ = 1;
  CLSID classId_;
  FILTER_STATE state_ = State_Stopped;
  REFERENCE_TIME start_ = 0;
  IReferenceClock* clock_ = nullptr;
  IFilterGraph* graph_ = nullptr;  // not counted: the graph holds the filter
  wchar_t name_[128] = {};
};

}  // namespace DiVod
