// The library's DirectShow filter framework (see dshow_filter_kit.h).
#include "media/windows/sound/dshow_filter_kit.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "media/base/win_api.h"

namespace DiVod {

// Connects filters pin to pin, settles a media type and a buffer allocator between them, and
// passes samples downstream. An output pin's Connect tries candidate types one by one: it stores a
// copy, calls the receiver's ReceiveConnection, then agrees on buffers in CompleteConnect, and a
// refusal there is undone through Disconnect and BreakConnect. Pause from the stopped state
// activates the pins, which commits the output allocators, and Stop reverses that. Pins use the
// lock and reference count of their filter, so holding a pin keeps its filter alive. Connections
// are made only while the filter is stopped.
void DShow_FreeMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  // Only the contents are freed. A structure that was itself allocated, as in TryTypes, still has
  // to be freed by its holder.
  if (type->cbFormat != 0 && type->pbFormat != nullptr) CoTaskMemFree(type->pbFormat);
  // Clearing the size and both pointers makes a second call on the same structure do nothing,
  // which matters because Disconnect and the pin destructor both free type_.
  type->cbFormat = 0;
  type->pbFormat = nullptr;
  if (type->pUnk != nullptr) type->pUnk->Release();
  type->pUnk = nullptr;
}

// The structure assignment brings over the plain fields; the format block is then duplicated and
// the object gains a reference, so each side is freed on its own. Whatever target held before is
// overwritten, not freed, so callers must empty it first.
HRESULT DShow_CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  *target = *source;
  if (source->cbFormat != 0 && source->pbFormat != nullptr) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (target->pbFormat == nullptr) {
      target->cbFormat = 0;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  } else {
    // A size without a block, or a block without a size, becomes an empty format, so the copy does
    // not claim bytes it lacks.
    target->cbFormat = 0;
    target->pbFormat = nullptr;
  }
  if (target->pUnk != nullptr) target->pUnk->AddRef();
  return S_OK;
}

// Both pin kinds fall back on this: an input pin at the first GetAllocator request, an output pin
// when its peer offers no allocator.
HRESULT DShow_CreateMemAllocator(IMemAllocator** allocator) {
  *allocator = nullptr;
  return WinApi_CreateComObject(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                reinterpret_cast<void**>(allocator), nullptr);
}

IPin* DShow_FindPin(IBaseFilter* filter, int direction) {
  IEnumPins* pins = nullptr;
  if (filter == nullptr || FAILED(filter->EnumPins(&pins)) || pins == nullptr) return nullptr;
  IPin* found = nullptr;
  IPin* pin = nullptr;
  // Each pin from Next arrives with a reference. It either passes to the caller with the match or
  // is released here, and the search ends at the first match. A pin that cannot tell its direction
  // is passed over.
  while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION pinDirection;
    if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && static_cast<int>(pinDirection) == direction) {
      found = pin;
    } else {
      pin->Release();
    }
  }
  pins->Release();
  return found;
}

// A Windows critical section may be entered again by the thread that already holds it. The
// framework depends on this: Run calls Pause, and ReceiveConnection calls Disconnect, with the
// filter lock already taken.
D_CCritSec::D_CCritSec() { InitializeCriticalSection(&section_); }
D_CCritSec::~D_CCritSec() { DeleteCriticalSection(&section_); }
void D_CCritSec::Enter() { EnterCriticalSection(&section_); }
void D_CCritSec::Leave() { LeaveCriticalSection(&section_); }

namespace {

// GUID_NULL is a wildcard on the wanted side only; an offered GUID_NULL matches nothing but a
// wanted GUID_NULL.
bool TypesMatch(const GUID& wanted, const GUID& offered) { return wanted == GUID_NULL || wanted == offered; }

// Whether a proposed type is a partial one the pin's types are matched against.
bool MatchesPartial(const AM_MEDIA_TYPE* wanted, const AM_MEDIA_TYPE* offered) {
  // For example, a wanted type with an audio major type and GUID_NULL for subtype and format
  // accepts every audio type offered and rejects every video type. No wanted type at all accepts
  // everything.
  return wanted == nullptr || (TypesMatch(wanted->majortype, offered->majortype) &&
                               TypesMatch(wanted->subtype, offered->subtype) &&
                               TypesMatch(wanted->formattype, offered->formattype));
}

// Tells Connect whether it can try the given type directly. One GUID_NULL among the three is
// enough to make the type partial and send Connect through the enumerations.
bool FullySpecified(const AM_MEDIA_TYPE* type) {
  return type != nullptr && type->majortype != GUID_NULL && type->subtype != GUID_NULL &&
         type->formattype != GUID_NULL;
}

// Keeps no list of its own: each Next asks the pin's GetMediaType at the current position. The
// reference taken on the pin counts on the filter, so both outlive the enumerator.
class D_CEnumMediaTypes : public IEnumMediaTypes {
 public:
  D_CEnumMediaTypes(D_CBasePin* pin, int position) : pin_(pin), position_(position) { pin_->AddRef(); }
  virtual ~D_CEnumMediaTypes() { pin_->Release(); }

  STDMETHODIMP QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IEnumMediaTypes) {
      *out = static_cast<IEnumMediaTypes*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    LONG count = InterlockedDecrement(&references_);
    if (count == 0) delete this;
    return count;
  }
  // Returns S_OK only when the full count was delivered. With two types left and a count of three,
  // it stores two, sets fetched to 2 and returns S_FALSE.
  STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
    ULONG done = 0;
    while (done < count) {
      AM_MEDIA_TYPE type = {};
      // The end of the list is VFW_S_NO_MORE_ITEMS, which is a success code, so the test must be
      // against S_OK; a FAILED test would run on past the end.
      if (pin_->GetMediaType(position_, &type) != S_OK) break;
      auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
      if (copy == nullptr) {
        DShow_FreeMediaType(&type);
        break;
      }
      *copy = type;
      // The shallow copy hands the format block and object reference over to the caller's
      // structure, so the local one must not be freed here.
      types[done++] = copy;
      ++position_;
    }
    if (fetched != nullptr) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    position_ += static_cast<int>(count);
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }
  // The clone continues from the current position and takes its own reference on the pin.
  STDMETHODIMP Clone(IEnumMediaTypes** clone) override {
    *clone = new (std::nothrow) D_CEnumMediaTypes(pin_, position_);
    return *clone ? S_OK : E_OUTOFMEMORY;
  }

 private:
  volatile LONG references_ = 1;
  D_CBasePin* pin_;
  int position_;
};

// Walks the filter's pins by index through GetPinCount and GetPin, holding a reference on the
// filter meanwhile.
class D_CEnumPins : public IEnumPins {
 public:
  D_CEnumPins(D_CBaseFilter* filter, int position) : filter_(filter), position_(position) { filter_->AddRef(); }
  virtual ~D_CEnumPins() { filter_->Release(); }

  STDMETHODIMP QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IEnumPins) {
      *out = static_cast<IEnumPins*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG count = InterlockedDecrement(&references_);
    if (count == 0) delete this;
    return count;
  }
  STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override {
    ULONG done = 0;
    while (done < count && position_ < filter_->GetPinCount()) {
      IPin* pin = filter_->GetPin(position_++);
      // GetPin lends its pointer without a reference, so one is added for the caller, who must
      // release it.
      pin->AddRef();
      pins[done++] = pin;
    }
    if (fetched != nullptr) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    position_ += static_cast<int>(count);
    // Standing exactly behind the last pin still counts as success. With two pins and position 1,
    // Skip(1) gives 2 and S_OK, while Skip(2) gives 3 and S_FALSE.
    return position_ <= filter_->GetPinCount() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumPins** clone) override {
    *clone = new (std::nothrow) D_CEnumPins(filter_, position_);
    return *clone ? S_OK : E_OUTOFMEMORY;
  }

 private:
  volatile LONG references_ = 1;
  D_CBaseFilter* filter_;
  int position_;
};

}  // namespace

// ---- Pins ----

D_CBasePin::D_CBasePin(D_CBaseFilter* filter, PIN_DIRECTION direction, const wchar_t* name)
    : filter_(filter), direction_(direction) {
  wcsncpy(name_, name, 63);
  // wcsncpy writes no terminator when the name fills the space, so a 70-character name is cut to
  // 63 characters and ended here.
  name_[63] = 0;
}

D_CBasePin::~D_CBasePin() {
  if (peer_ != nullptr) peer_->Release();
  DShow_FreeMediaType(&type_);
}

STDMETHODIMP D_CBasePin::QueryInterface(REFIID id, void** out) {
  if (out == nullptr) return E_POINTER;
  if (id == IID_IUnknown || id == IID_IPin) {
    *out = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  // Anything but IUnknown and IPin goes to the virtual hook, where a derived pin adds interfaces
  // without repeating this method.
  return QueryPinInterface(id, out);
}

// A pin has no count of its own. It must therefore be destroyed by its filter and not through
// Release.
STDMETHODIMP_(ULONG) D_CBasePin::AddRef() { return filter_->AddRef(); }
STDMETHODIMP_(ULONG) D_CBasePin::Release() { return filter_->Release(); }

// Makes one attempt with one type, called by Connect with the lock held and no peer set. The
// receiver is asked only after this pin has accepted the type itself.
HRESULT D_CBasePin::AttemptConnection(IPin* receiver, const AM_MEDIA_TYPE* type) {
  if (CheckMediaType(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  // The peer and type are stored before the receiver is called, so it can already query this pin
  // about the connection. Disconnect also needs peer_ set, or it would return early and clean up
  // nothing.
  peer_ = receiver;
  peer_->AddRef();
  DShow_FreeMediaType(&type_);
  if (FAILED(DShow_CopyMediaType(&type_, type))) {
    Disconnect();
    return E_OUTOFMEMORY;
  }
  HRESULT result = receiver->ReceiveConnection(this, type);
  if (SUCCEEDED(result)) result = SetMediaType(type);
  // Runs last because an output pin negotiates the allocator here, which needs a receiver that has
  // already accepted the connection.
  if (SUCCEEDED(result)) result = CompleteConnect(receiver);
  if (SUCCEEDED(result)) return S_OK;
  receiver->Disconnect();
  // Leaves this pin unconnected again, so TryTypes can start afresh with the next type.
  Disconnect();
  return result;
}

HRESULT D_CBasePin::TryTypes(IPin* receiver, const AM_MEDIA_TYPE* wanted, IEnumMediaTypes* types) {
  AM_MEDIA_TYPE* type = nullptr;
  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  while (types->Next(1, &type, nullptr) == S_OK) {
    bool done = MatchesPartial(wanted, type) && SUCCEEDED(AttemptConnection(receiver, type));
    // AttemptConnection keeps its own copy, so the enumerated type is released after success and
    // failure alike: first its contents, then the structure.
    DShow_FreeMediaType(type);
    CoTaskMemFree(type);
    if (done) return S_OK;
  }
  return result;
}

// Only an output pin may start a connection. A fully specified type gets a single attempt, and its
// result is returned as it is; a partial or null type acts as a filter on the enumerated types.
STDMETHODIMP D_CBasePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
  if (receiver == nullptr) return E_POINTER;
  D_CAutoLock lock(filter_->Lock());
  if (direction_ != PINDIR_OUTPUT) return E_UNEXPECTED;
  if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (FullySpecified(type)) return AttemptConnection(receiver, type);
  // Our own types first, then the receiver's.
  IEnumMediaTypes* types = nullptr;
  // A pin that keeps the default GetMediaType has an empty list, so the choice then falls to the
  // receiver's types.
  if (SUCCEEDED(EnumMediaTypes(&types))) {
    HRESULT result = TryTypes(receiver, type, types);
    types->Release();
    if (result == S_OK) return S_OK;
  }
  if (SUCCEEDED(receiver->EnumMediaTypes(&types)) && types != nullptr) {
    HRESULT result = TryTypes(receiver, type, types);
    types->Release();
    if (result == S_OK) return S_OK;
  }
  return VFW_E_NO_ACCEPTABLE_TYPES;
}

// The input side of AttemptConnection, run while the connecting pin waits. The checks come before
// anything is stored, so a refusal there leaves the pin as it was.
STDMETHODIMP D_CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  D_CAutoLock lock(filter_->Lock());
  if (direction_ != PINDIR_INPUT) return E_UNEXPECTED;
  if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (CheckMediaType(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  peer_ = connector;
  peer_->AddRef();
  HRESULT result = DShow_CopyMediaType(&type_, type);
  if (SUCCEEDED(result)) result = SetMediaType(type);
  if (SUCCEEDED(result)) result = CompleteConnect(connector);
  // Disconnect works here because peer_ is already set; it also lets BreakConnect undo a
  // half-finished CompleteConnect.
  if (FAILED(result)) Disconnect();
  return result;
}

STDMETHODIMP D_CBasePin::Disconnect() {
  D_CAutoLock lock(filter_->Lock());
  // S_FALSE for an unconnected pin lets callers disconnect without checking first.
  if (peer_ == nullptr) return S_FALSE;
  // Called while the peer and type are still set, so an override can use them one last time.
  BreakConnect();
  peer_->Release();
  peer_ = nullptr;
  DShow_FreeMediaType(&type_);
  // DShow_FreeMediaType clears only the format and object fields; this wipes the GUIDs and flags
  // as well, so ConnectedType shows nothing of the old connection.
  type_ = {};
  return S_OK;
}

STDMETHODIMP D_CBasePin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  D_CAutoLock lock(filter_->Lock());
  *pin = peer_;
  if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
  peer_->AddRef();
  return S_OK;
}

STDMETHODIMP D_CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  D_CAutoLock lock(filter_->Lock());
  if (peer_ == nullptr) {
    *type = {};
    return VFW_E_NOT_CONNECTED;
  }
  // The caller receives its own copy and must free it with DShow_FreeMediaType.
  return DShow_CopyMediaType(type, &type_);
}

STDMETHODIMP D_CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = filter_;
  // The filter pointer in the answer carries a reference that the caller must release.
  filter_->AddRef();
  info->dir = direction_;
  wcsncpy(info->achName, name_, MAX_PIN_NAME);
  return S_OK;
}

STDMETHODIMP D_CBasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

// The pin's name doubles as its identifier, which D_CBaseFilter::FindPin compares. A
// five-character name takes (5 + 1) * 2 = 12 bytes; the caller frees them with CoTaskMemFree.
STDMETHODIMP D_CBasePin::QueryId(LPWSTR* id) {
  if (id == nullptr) return E_POINTER;
  size_t bytes = (wcslen(name_) + 1) * sizeof(wchar_t);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*id == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*id, name_, bytes);
  return S_OK;
}

STDMETHODIMP D_CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  // Every answer from CheckMediaType other than S_OK, errors included, is reported as S_FALSE.
  return type != nullptr && CheckMediaType(type) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP D_CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  *types = new (std::nothrow) D_CEnumMediaTypes(this, 0);
  return *types ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP D_CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }
STDMETHODIMP D_CBasePin::EndOfStream() { return S_OK; }
// Only sets the flag that D_CBaseInputPin::Receive tests; passing the flush downstream is left to
// derived pins, through DeliverBeginFlush.
STDMETHODIMP D_CBasePin::BeginFlush() {
  flushing_ = true;
  return S_OK;
}
STDMETHODIMP D_CBasePin::EndFlush() {
  flushing_ = false;
  return S_OK;
}
STDMETHODIMP D_CBasePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

// The defaults from here on describe a pin that offers no types of its own and needs no work on
// connecting or on state changes.
HRESULT D_CBasePin::GetMediaType(int, AM_MEDIA_TYPE*) { return VFW_S_NO_MORE_ITEMS; }
HRESULT D_CBasePin::SetMediaType(const AM_MEDIA_TYPE*) { return S_OK; }
HRESULT D_CBasePin::CompleteConnect(IPin*) { return S_OK; }
void D_CBasePin::BreakConnect() {}
HRESULT D_CBasePin::QueryPinInterface(REFIID, void** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}
HRESULT D_CBasePin::Active() { return S_OK; }
HRESULT D_CBasePin::Inactive() { return S_OK; }

D_CBaseInputPin::D_CBaseInputPin(D_CBaseFilter* filter, const wchar_t* name)
    : D_CBasePin(filter, PINDIR_INPUT, name) {}

D_CBaseInputPin::~D_CBaseInputPin() {
  if (allocator_ != nullptr) allocator_->Release();
}

HRESULT D_CBaseInputPin::QueryPinInterface(REFIID id, void** out) {
  if (id == IID_IMemInputPin) {
    *out = static_cast<IMemInputPin*>(this);
    AddRef();
    return S_OK;
  }
  return D_CBasePin::QueryPinInterface(id, out);
}

STDMETHODIMP D_CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  D_CAutoLock lock(filter_->Lock());
  // The allocator is created at the first request and kept, so later calls return the same one
  // until NotifyAllocator replaces it or the pin disconnects.
  if (allocator_ == nullptr && FAILED(DShow_CreateMemAllocator(&allocator_))) return VFW_E_NO_ALLOCATOR;
  *allocator = allocator_;
  allocator_->AddRef();
  return S_OK;
}

STDMETHODIMP D_CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
  if (allocator == nullptr) return E_POINTER;
  D_CAutoLock lock(filter_->Lock());
  // The new allocator is referenced before the old one is released, since both are often the same:
  // the output pin usually hands back what GetAllocator gave it.
  allocator->AddRef();
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = allocator;
  return S_OK;
}

STDMETHODIMP D_CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// Only decides whether a sample may come in; the data is not touched. Flushing is tested first, so
// a flushing pin answers S_FALSE even when its filter is stopped.
STDMETHODIMP D_CBaseInputPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  if (flushing_) return S_FALSE;
  return filter_->State() == State_Stopped ? VFW_E_WRONG_STATE : S_OK;
}

// Stops at the first answer that is not S_OK, S_FALSE included. If the third of four samples gets
// S_FALSE, processed is 2 and S_FALSE is returned. Receive is virtual, so a derived pin's version
// sees each sample.
STDMETHODIMP D_CBaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
  long done = 0;
  HRESULT result = S_OK;
  while (done < count && (result = Receive(samples[done])) == S_OK) ++done;
  if (processed != nullptr) *processed = done;
  return result;
}

STDMETHODIMP D_CBaseInputPin::ReceiveCanBlock() { return S_OK; }
STDMETHODIMP D_CBaseInputPin::BeginFlush() { return D_CBasePin::BeginFlush(); }
STDMETHODIMP D_CBaseInputPin::EndFlush() { return D_CBasePin::EndFlush(); }

// Dropping the allocator makes the next connection negotiate from the start.
void D_CBaseInputPin::BreakConnect() {
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = nullptr;
}

D_CBaseOutputPin::D_CBaseOutputPin(D_CBaseFilter* filter, const wchar_t* name)
    : D_CBasePin(filter, PINDIR_OUTPUT, name) {}

// The base destructor can no longer reach this override, so the transport and allocator are
// released here. After a Disconnect both are null and nothing happens.
D_CBaseOutputPin::~D_CBaseOutputPin() { BreakConnect(); }

// Raises values that are too small and keeps larger ones. An all-zero request becomes one buffer
// of 65536 bytes with alignment 1; a request for four buffers stays at four.
void D_CBaseOutputPin::DecideBufferSize(ALLOCATOR_PROPERTIES* properties) {
  if (properties->cBuffers < 1) properties->cBuffers = 1;
  if (properties->cbBuffer < 65536) properties->cbBuffer = 65536;
  if (properties->cbAlign < 1) properties->cbAlign = 1;
}

// Error returns may leave input_ or allocator_ set, because AttemptConnection answers a failure
// with Disconnect, whose BreakConnect releases them.
HRESULT D_CBaseOutputPin::CompleteConnect(IPin* peer) {
  if (FAILED(peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input_)))) {
    input_ = nullptr;
    return VFW_E_NO_TRANSPORT;
  }
  ALLOCATOR_PROPERTIES wanted = {}, actual = {};
  // The result is ignored on purpose of the zeroed structure: a peer that states no requirements,
  // like D_CBaseInputPin, leaves zeros for DecideBufferSize to fill.
  input_->GetAllocatorRequirements(&wanted);
  DecideBufferSize(&wanted);
  // The peer's allocator is preferred; a new one is created only if the peer cannot supply any.
  if (FAILED(input_->GetAllocator(&allocator_)) && FAILED(DShow_CreateMemAllocator(&allocator_))) {
    allocator_ = nullptr;
    return VFW_E_NO_ALLOCATOR;
  }
  HRESULT result = allocator_->SetProperties(&wanted, &actual);
  // The input pin learns the final choice only after the properties are set. FALSE says the
  // buffers are not read-only.
  if (SUCCEEDED(result)) result = input_->NotifyAllocator(allocator_, FALSE);
  return result;
}

void D_CBaseOutputPin::BreakConnect() {
  if (allocator_ != nullptr) allocator_->Release();
  if (input_ != nullptr) input_->Release();
  allocator_ = nullptr;
  input_ = nullptr;
}

// Commit makes the allocator's buffers available, so samples can be obtained only between Active
// and Inactive.
HRESULT D_CBaseOutputPin::Active() { return allocator_ != nullptr ? allocator_->Commit() : S_OK; }
HRESULT D_CBaseOutputPin::Inactive() { return allocator_ != nullptr ? allocator_->Decommit() : S_OK; }

// The peer's Receive runs inside this call, on the caller's thread. An unconnected pin reports an
// error here, whereas the stream notifications below quietly return S_OK.
HRESULT D_CBaseOutputPin::Deliver(IMediaSample* sample) {
  return input_ != nullptr ? input_->Receive(sample) : VFW_E_NOT_CONNECTED;
}
HRESULT D_CBaseOutputPin::DeliverEndOfStream() { return peer_ != nullptr ? peer_->EndOfStream() : S_OK; }
HRESULT D_CBaseOutputPin::DeliverBeginFlush() { return peer_ != nullptr ? peer_->BeginFlush() : S_OK; }
HRESULT D_CBaseOutputPin::DeliverEndFlush() { return peer_ != nullptr ? peer_->EndFlush() : S_OK; }
HRESULT D_CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return peer_ != nullptr ? peer_->NewSegment(start, stop, rate) : S_OK;
}

// ---- Position pass-through ----

STDMETHODIMP D_CSeekingPassThru::QueryInterface(REFIID id, void** out) { return owner_->QueryInterface(id, out); }

// Finds the upstream pin through the input pin's current connection and runs the call on its
// IMediaSeeking. Without a connection the result is VFW_E_NOT_CONNECTED, without seeking support
// E_NOTIMPL; otherwise the upstream result is returned unchanged.
template <typename Call>
HRESULT D_CSeekingPassThru::Forward(Call call) {
  IPin* upstream = nullptr;
  if (FAILED(input_->ConnectedTo(&upstream)) || upstream == nullptr) return VFW_E_NOT_CONNECTED;
  IMediaSeeking* seeking = nullptr;
  HRESULT result = upstream->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
  // The seeking interface holds its own reference, so the pin can be let go before the call.
  upstream->Release();
  if (FAILED(result) || seeking == nullptr) return E_NOTIMPL;
  result = call(seeking);
  seeking->Release();
  return result;
}

// This and the following methods capture their arguments by reference, which works because Forward
// runs the lambda before it returns.
STDMETHODIMP D_CSeekingPassThru::GetCapabilities(DWORD* capabilities) {
  return Forward([&](IMediaSeeking* s) { return s->GetCapabilities(capabilities); });
}
STDMETHODIMP D_CSeekingPassThru::CheckCapabilities(DWORD* capabilities) {
  return Forward([&](IMediaSeeking* s) { return s->CheckCapabilities(capabilities); });
}
STDMETHODIMP D_CSeekingPassThru::IsFormatSupported(const GUID* format) {
  return Forward([&](IMediaSeeking* s) { return s->IsFormatSupported(format); });
}
STDMETHODIMP D_CSeekingPassThru::QueryPreferredFormat(GUID* format) {
  return Forward([&](IMediaSeeking* s) { return s->QueryPreferredFormat(format); });
}
STDMETHODIMP D_CSeekingPassThru::GetTimeFormat(GUID* format) {
  return Forward([&](IMediaSeeking* s) { return s->GetTimeFormat(format); });
}
STDMETHODIMP D_CSeekingPassThru::IsUsingTimeFormat(const GUID* format) {
  return Forward([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(format); });
}
STDMETHODIMP D_CSeekingPassThru::SetTimeFormat(const GUID* format) {
  return Forward([&](IMediaSeeking* s) { return s->SetTimeFormat(format); });
}
STDMETHODIMP D_CSeekingPassThru::GetDuration(LONGLONG* duration) {
  return Forward([&](IMediaSeeking* s) { return s->GetDuration(duration); });
}
STDMETHODIMP D_CSeekingPassThru::GetStopPosition(LONGLONG* stop) {
  return Forward([&](IMediaSeeking* s) { return s->GetStopPosition(stop); });
}
STDMETHODIMP D_CSeekingPassThru::GetCurrentPosition(LONGLONG* current) {
  return Forward([&](IMediaSeeking* s) { return s->GetCurrentPosition(current); });
}
STDMETHODIMP D_CSeekingPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                   const GUID* sourceFormat) {
  return Forward([&](IMediaSeeking* s) { return s->ConvertTimeFormat(target, targetFormat, source, sourceFormat); });
}
STDMETHODIMP D_CSeekingPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                              DWORD stopFlags) {
  return Forward([&](IMediaSeeking* s) { return s->SetPositions(current, currentFlags, stop, stopFlags); });
}
STDMETHODIMP D_CSeekingPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) {
  return Forward([&](IMediaSeeking* s) { return s->GetPositions(current, stop); });
}
STDMETHODIMP D_CSeekingPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  return Forward([&](IMediaSeeking* s) { return s->GetAvailable(earliest, latest); });
}
STDMETHODIMP D_CSeekingPassThru::SetRate(double rate) {
  return Forward([&](IMediaSeeking* s) { return s->SetRate(rate); });
}
STDMETHODIMP D_CSeekingPassThru::GetRate(double* rate) {
  return Forward([&](IMediaSeeking* s) { return s->GetRate(rate); });
}
STDMETHODIMP D_CSeekingPassThru::GetPreroll(LONGLONG* preroll) {
  return Forward([&](IMediaSeeking* s) { return s->GetPreroll(preroll); });
}

// ---- Filter ----

D_CBaseFilter::D_CBaseFilter(const CLSID& classId) : classId_(classId) {}

D_CBaseFilter::~D_CBaseFilter() {
  if (clock_ != nullptr) clock_->Release();
}

STDMETHODIMP D_CBaseFilter::QueryInterface(REFIID id, void** out) {
  if (out == nullptr) return E_POINTER;
  // These four interfaces form one inheritance chain, so a single pointer serves them all. Others
  // go to QueryFilterInterface.
  if (id == IID_IUnknown || id == IID_IPersist || id == IID_IMediaFilter || id == IID_IBaseFilter) {
    *out = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return QueryFilterInterface(id, out);
}

HRESULT D_CBaseFilter::QueryFilterInterface(REFIID, void** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) D_CBaseFilter::AddRef() { return InterlockedIncrement(&references_); }

STDMETHODIMP_(ULONG) D_CBaseFilter::Release() {
  LONG count = InterlockedDecrement(&references_);
  if (count == 0) delete this;
  return count;
}

STDMETHODIMP D_CBaseFilter::GetClassID(CLSID* classId) {
  if (classId == nullptr) return E_POINTER;
  *classId = classId_;
  return S_OK;
}

// Pins are deactivated while state_ still holds the old state, and only if the filter was active.
// OnStateChanged is called even when the filter was already stopped.
STDMETHODIMP D_CBaseFilter::Stop() {
  D_CAutoLock lock(&lock_);
  if (state_ != State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) GetPin(i)->Inactive();
  }
  state_ = State_Stopped;
  OnStateChanged();
  return S_OK;
}

STDMETHODIMP D_CBaseFilter::Pause() {
  D_CAutoLock lock(&lock_);
  // Pins are activated only when coming from the stopped state; going from running to paused
  // leaves them and their committed buffers alone.
  if (state_ == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      HRESULT result = GetPin(i)->Active();
      if (FAILED(result)) return result;
    }
  }
  state_ = State_Paused;
  OnStateChanged();
  return S_OK;
}

STDMETHODIMP D_CBaseFilter::Run(REFERENCE_TIME start) {
  D_CAutoLock lock(&lock_);
  if (state_ == State_Stopped) {
    // A stopped filter passes through the paused state so that its pins become active.
    // OnStateChanged is then called twice, first with paused and then with running.
    HRESULT result = Pause();
    if (FAILED(result)) return result;
  }
  // Set before the hook is called, so OnStateChanged can already read the new StartTime.
  start_ = start;
  state_ = State_Running;
  OnStateChanged();
  return S_OK;
}

// The waiting time is ignored, as Stop, Pause and Run set the state before they return.
STDMETHODIMP D_CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  return S_OK;
}

STDMETHODIMP D_CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  D_CAutoLock lock(&lock_);
  // Referencing the new clock first keeps it alive when the same clock is set again. A null clock
  // removes the current one.
  if (clock != nullptr) clock->AddRef();
  if (clock_ != nullptr) clock_->Release();
  clock_ = clock;
  return S_OK;
}

STDMETHODIMP D_CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  D_CAutoLock lock(&lock_);
  *clock = clock_;
  // Having no clock is not an error: the caller gets S_OK with a null pointer.
  if (clock_ != nullptr) clock_->AddRef();
  return S_OK;
}

STDMETHODIMP D_CBaseFilter::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  *pins = new (std::nothrow) D_CEnumPins(this, 0);
  return *pins ? S_OK : E_OUTOFMEMORY;
}

// Compares with the identifier from each pin's QueryId and returns the first match with a
// reference. If two pins share a name, the later one cannot be found this way.
STDMETHODIMP D_CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  for (int i = 0; i < GetPinCount(); ++i) {
    LPWSTR pinId = nullptr;
    if (FAILED(GetPin(i)->QueryId(&pinId))) continue;
    bool same = wcscmp(pinId, id) == 0;
    CoTaskMemFree(pinId);
    if (same) {
      *pin = GetPin(i);
      (*pin)->AddRef();
      return S_OK;
    }
  }
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP D_CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  wcsncpy(info->achName, name_, MAX_FILTER_NAME);
  info->pGraph = graph_;
  // The caller must release the graph pointer it receives here, although the filter itself holds
  // no reference on the graph.
  if (graph_ != nullptr) graph_->AddRef();
  return S_OK;
}

STDMETHODIMP D_CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  D_CAutoLock lock(&lock_);
  // A null graph means the filter is leaving, after which NotifyEvent returns E_FAIL.
  graph_ = graph;
  name_[0] = 0;
  if (name != nullptr) {
    wcsncpy(name_, name, 127);
    name_[127] = 0;
  }
  return S_OK;
}

STDMETHODIMP D_CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

// The sink is requested from the graph for each event and released at once, so the filter keeps no
// lasting reference on it.
HRESULT D_CBaseFilter::NotifyEvent(long code, LONG_PTR first, LONG_PTR second) {
  if (graph_ == nullptr) return E_FAIL;
  IMediaEventSink* sink = nullptr;
  if (FAILED(graph_->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) return E_NOTIMPL;
  HRESULT result = sink->Notify(code, first, second);
  sink->Release();
  return result;
}

}  // namespace DiVod
