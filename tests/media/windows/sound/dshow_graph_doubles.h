#pragma once

// Stand-ins for the system's filter graph and memory allocator, put in through the Windows
// table's CoCreateInstance. Each passes every call on to the system's object and lets a test run
// its own code at two moments of a graph's run: on the streaming thread when a media sample is
// asked for its data right after its media type (what the library's sample grabber does as it
// hands the sample to its callback), and on the calling thread just before the graph is stopped
// (and, when asked, just after, and on the thread that lets the graph go as it goes).
#include <windows.h>
// The DirectShow interfaces without dshow.h, as the library includes them.
#include <strmif.h>
// after strmif.h
#include <control.h>
#include <uuids.h>

#include <atomic>

#include "media/base/win_api.h"

namespace DShowDoubles {

// What a test runs at the two moments; either may be null.
struct GraphWatch {
  void (*sampleCollected)(void* context) = nullptr;  // the streaming thread, before the data is read
  void (*graphStopping)(void* context) = nullptr;    // the thread that stops the graph
  void* context = nullptr;
  void (*graphStopped)(void* context) = nullptr;   // the thread that stopped the graph, once it has
  void (*graphReleased)(void* context) = nullptr;  // the thread of the graph's last Release
};

// The counted reference shared by the stand-ins.
class Counted {
 public:
  virtual ~Counted() = default;
  ULONG AddReference() { return ++references_; }
  ULONG DropReference() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

// An object of one interface besides IUnknown.
template <typename Interface>
class OneInterface : public Interface, public Counted {
 public:
  explicit OneInterface(REFIID id) : id_(id) {}
  STDMETHODIMP QueryInterface(REFIID id, void** out) override {
    if (id != IID_IUnknown && id != id_) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<Interface*>(this);
    AddReference();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return AddReference(); }
  STDMETHODIMP_(ULONG) Release() override { return DropReference(); }

 private:
  const IID id_;
};

// A sample of the system's allocator. It remembers whether the last call asked for its media type,
// so that a request for its data right after that is known as the grabber's callback reading it.
class WatchedSample final : public OneInterface<IMediaSample> {
 public:
  WatchedSample(IMediaSample* inner, const GraphWatch* watch)
      : OneInterface(IID_IMediaSample), inner_(inner), watch_(watch) {}
  ~WatchedSample() override { inner_->Release(); }

  STDMETHODIMP GetPointer(BYTE** buffer) override {
    if (typeAsked_.exchange(false) && watch_->sampleCollected != nullptr) watch_->sampleCollected(watch_->context);
    return inner_->GetPointer(buffer);
  }
  STDMETHODIMP_(long) GetSize() override { return Other(), inner_->GetSize(); }
  STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    return Other(), inner_->GetTime(start, end);
  }
  STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    return Other(), inner_->SetTime(start, end);
  }
  STDMETHODIMP IsSyncPoint() override { return Other(), inner_->IsSyncPoint(); }
  STDMETHODIMP SetSyncPoint(BOOL value) override { return Other(), inner_->SetSyncPoint(value); }
  STDMETHODIMP IsPreroll() override { return Other(), inner_->IsPreroll(); }
  STDMETHODIMP SetPreroll(BOOL value) override { return Other(), inner_->SetPreroll(value); }
  STDMETHODIMP_(long) GetActualDataLength() override { return Other(), inner_->GetActualDataLength(); }
  STDMETHODIMP SetActualDataLength(long length) override { return Other(), inner_->SetActualDataLength(length); }
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override {
    const HRESULT result = inner_->GetMediaType(type);
    typeAsked_ = true;
    return result;
  }
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* type) override { return Other(), inner_->SetMediaType(type); }
  STDMETHODIMP IsDiscontinuity() override { return Other(), inner_->IsDiscontinuity(); }
  STDMETHODIMP SetDiscontinuity(BOOL value) override { return Other(), inner_->SetDiscontinuity(value); }
  STDMETHODIMP GetMediaTime(LONGLONG* start, LONGLONG* end) override {
    return Other(), inner_->GetMediaTime(start, end);
  }
  STDMETHODIMP SetMediaTime(LONGLONG* start, LONGLONG* end) override {
    return Other(), inner_->SetMediaTime(start, end);
  }

 private:
  // Every call but GetMediaType (and the reference counting) clears the mark.
  void Other() { typeAsked_ = false; }

  IMediaSample* inner_;
  const GraphWatch* watch_;
  std::atomic<bool> typeAsked_{false};
};

// The system's memory allocator, handing out its samples as WatchedSample.
class WatchedAllocator final : public OneInterface<IMemAllocator> {
 public:
  WatchedAllocator(IMemAllocator* inner, const GraphWatch* watch)
      : OneInterface(IID_IMemAllocator), inner_(inner), watch_(watch) {}
  ~WatchedAllocator() override { inner_->Release(); }

  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* wanted, ALLOCATOR_PROPERTIES* actual) override {
    return inner_->SetProperties(wanted, actual);
  }
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* properties) override { return inner_->GetProperties(properties); }
  STDMETHODIMP Commit() override { return inner_->Commit(); }
  STDMETHODIMP Decommit() override { return inner_->Decommit(); }
  STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override {
    IMediaSample* inner = nullptr;
    const HRESULT result = inner_->GetBuffer(&inner, start, end, flags);
    *sample = SUCCEEDED(result) && inner != nullptr ? new WatchedSample(inner, watch_) : inner;
    return result;
  }
  // Samples go back to the system's allocator by their own Release.
  STDMETHODIMP ReleaseBuffer(IMediaSample*) override { return S_OK; }

 private:
  IMemAllocator* inner_;
  const GraphWatch* watch_;
};

// The system's filter graph, whose IMediaControl runs the watch before it stops the graph. Every
// other interface asked of it is the system graph's own.
class WatchedGraph final : public IGraphBuilder, public IMediaControl, public Counted {
 public:
  WatchedGraph(IGraphBuilder* inner, IMediaControl* control, const GraphWatch* watch)
      : inner_(inner), control_(control), watch_(watch) {}
  ~WatchedGraph() override {
    control_->Release();
    inner_->Release();
    if (watch_->graphReleased != nullptr) watch_->graphReleased(watch_->context);
  }

  STDMETHODIMP QueryInterface(REFIID id, void** out) override {
    if (id == IID_IUnknown || id == IID_IFilterGraph || id == IID_IGraphBuilder) {
      *out = static_cast<IGraphBuilder*>(this);
    } else if (id == IID_IMediaControl) {
      *out = static_cast<IMediaControl*>(this);
    } else {
      return inner_->QueryInterface(id, out);
    }
    AddReference();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return AddReference(); }
  STDMETHODIMP_(ULONG) Release() override { return DropReference(); }

  // IFilterGraph and IGraphBuilder.
  STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override { return inner_->AddFilter(filter, name); }
  STDMETHODIMP RemoveFilter(IBaseFilter* filter) override { return inner_->RemoveFilter(filter); }
  STDMETHODIMP EnumFilters(IEnumFilters** filters) override { return inner_->EnumFilters(filters); }
  STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** filter) override {
    return inner_->FindFilterByName(name, filter);
  }
  STDMETHODIMP ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override {
    return inner_->ConnectDirect(out, in, type);
  }
  STDMETHODIMP Reconnect(IPin* pin) override { return inner_->Reconnect(pin); }
  STDMETHODIMP Disconnect(IPin* pin) override { return inner_->Disconnect(pin); }
  STDMETHODIMP SetDefaultSyncSource() override { return inner_->SetDefaultSyncSource(); }
  STDMETHODIMP Connect(IPin* out, IPin* in) override { return inner_->Connect(out, in); }
  STDMETHODIMP Render(IPin* out) override { return inner_->Render(out); }
  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR playList) override { return inner_->RenderFile(file, playList); }
  STDMETHODIMP AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override {
    return inner_->AddSourceFilter(file, name, filter);
  }
  STDMETHODIMP SetLogFile(DWORD_PTR file) override { return inner_->SetLogFile(file); }
  STDMETHODIMP Abort() override { return inner_->Abort(); }
  STDMETHODIMP ShouldOperationContinue() override { return inner_->ShouldOperationContinue(); }

  // IDispatch and IMediaControl.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override { return control_->GetTypeInfoCount(count); }
  STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return control_->GetTypeInfo(index, locale, info);
  }
  STDMETHODIMP GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
    return control_->GetIDsOfNames(id, names, count, locale, ids);
  }
  STDMETHODIMP Invoke(DISPID member, REFIID id, LCID locale, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                      EXCEPINFO* exception, UINT* argumentError) override {
    return control_->Invoke(member, id, locale, flags, parameters, result, exception, argumentError);
  }
  STDMETHODIMP Run() override { return control_->Run(); }
  STDMETHODIMP Pause() override { return control_->Pause(); }
  STDMETHODIMP Stop() override {
    if (watch_->graphStopping != nullptr) watch_->graphStopping(watch_->context);
    const HRESULT result = control_->Stop();
    if (watch_->graphStopped != nullptr) watch_->graphStopped(watch_->context);
    return result;
  }
  STDMETHODIMP GetState(LONG timeout, OAFilterState* state) override { return control_->GetState(timeout, state); }
  STDMETHODIMP RenderFile(BSTR file) override { return control_->RenderFile(file); }
  STDMETHODIMP AddSourceFilter(BSTR file, IDispatch** filter) override {
    return control_->AddSourceFilter(file, filter);
  }
  STDMETHODIMP get_FilterCollection(IDispatch** collection) override {
    return control_->get_FilterCollection(collection);
  }
  STDMETHODIMP get_RegFilterCollection(IDispatch** collection) override {
    return control_->get_RegFilterCollection(collection);
  }
  STDMETHODIMP StopWhenReady() override { return control_->StopWhenReady(); }

 private:
  IGraphBuilder* inner_;
  IMediaControl* control_;
  const GraphWatch* watch_;
};

// While it lives, filter graphs and memory allocators made through the Windows table are the
// watched stand-ins; everything else is made as before.
class WatchedGraphs {
 public:
  explicit WatchedGraphs(const GraphWatch& watch) : saved_(DiVod::WinApi.CoCreateInstance) {
    current_ = this;
    watch_ = watch;
    DiVod::WinApi.CoCreateInstance = Create;
  }
  ~WatchedGraphs() {
    DiVod::WinApi.CoCreateInstance = saved_;
    current_ = nullptr;
  }
  WatchedGraphs(const WatchedGraphs&) = delete;
  WatchedGraphs& operator=(const WatchedGraphs&) = delete;

 private:
  static HRESULT WINAPI Create(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID id, LPVOID* out) {
    WatchedGraphs* self = current_;
    const HRESULT result = self->saved_(classId, outer, context, id, out);
    if (FAILED(result) || *out == nullptr) return result;
    if (classId == CLSID_FilterGraph && id == IID_IGraphBuilder) {
      auto* graph = static_cast<IGraphBuilder*>(*out);
      IMediaControl* control = nullptr;
      if (FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)))) return result;
      *out = static_cast<IGraphBuilder*>(new WatchedGraph(graph, control, &self->watch_));
    } else if (classId == CLSID_MemoryAllocator && id == IID_IMemAllocator) {
      *out = static_cast<IMemAllocator*>(new WatchedAllocator(static_cast<IMemAllocator*>(*out), &self->watch_));
    }
    return result;
  }

  static inline WatchedGraphs* current_ = nullptr;
  decltype(DiVod::WinApi.CoCreateInstance) saved_;
  GraphWatch watch_;
};

// A watch that holds the first graph's Stop, on the thread that makes it, until the test lets it
// go; later graphs stop as usual. The graph's own Stop is made once it is let go. It is let go
// either by the test (LetTheStopGo, LetGoPastTheLibrarysEnd) or, with LetGoAsTheCallerGivesUp, on the caller's
// thread the moment the caller stops waiting for it (the first library it keeps loaded for the
// Stop's thread), the caller then held until the Stop's thread either waits (for the caller's
// clean-up) or has let the graph go or ended.
class HeldStop {
 public:
  enum LetGo { LetGoByTheTest, LetGoAsTheCallerGivesUp };

  explicit HeldStop(LetGo letGo = LetGoByTheTest)
      : letGo_(letGo),
        release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        lateThreadWaits_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        graphGone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    DiVod::WinApi_EnsureLoaded();  // a later first load would overwrite the watching entries
    savedWait_ = DiVod::WinApi.WaitForSingleObject;
    savedLoadLibrary_ = DiVod::WinApi.LoadLibraryW;
    current_ = this;
    DiVod::WinApi.WaitForSingleObject = WatchWait;
    DiVod::WinApi.LoadLibraryW = WatchLoadLibrary;
  }
  ~HeldStop() {
    DiVod::WinApi.WaitForSingleObject = savedWait_;
    DiVod::WinApi.LoadLibraryW = savedLoadLibrary_;
    current_ = nullptr;
    for (HANDLE handle : {release_, lateThreadWaits_, graphGone_, thread_})
      if (handle != nullptr) CloseHandle(handle);
  }
  HeldStop(const HeldStop&) = delete;
  HeldStop& operator=(const HeldStop&) = delete;

  GraphWatch Watch() { return {nullptr, Hold, this, NoteStopped, NoteReleased}; }
  bool Ready() const { return release_ != nullptr && lateThreadWaits_ != nullptr && graphGone_ != nullptr; }
  int Stops() const { return stops_; }
  // Whether the held Stop was made on the given thread.
  bool HeldOn(DWORD threadId) const { return heldThreadId_ == threadId; }
  // Whether a graph went at its last Release on the held Stop's thread, and whether that came
  // after the caller was let go on (LetGoAsTheCallerGivesUp).
  bool GraphLetGoOnTheStopsThread() const { return releasedOnHeldThread_; }
  bool GraphLetGoAfterTheCallerWentOn() const { return releasedAfterCallerWentOn_; }

  // Lets the held Stop come back, with the library's function table released meanwhile; true when
  // the graph's own Stop then came back and the thread it was made on ended, exit code 0.
  bool LetGoPastTheLibrarysEnd() {
    DiVod::WinApi_Release();
    SetEvent(release_);
    const bool ended = WaitForTheStopsThread();
    DiVod::WinApi_EnsureLoaded();
    return ended;
  }
  // Lets the held Stop come back, the test waiting for nothing.
  void LetTheStopGo() { SetEvent(release_); }
  // True when the held Stop came back and the thread it was made on ended, exit code 0.
  bool WaitForTheStopsThread() {
    DWORD code = STILL_ACTIVE;
    const bool ended = thread_ != nullptr && WaitForSingleObject(thread_, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeThread(thread_, &code) && code == 0;
    return ended && heldStopReturned_;
  }

 private:
  static void Hold(void* context) {
    auto* self = static_cast<HeldStop*>(context);
    if (++self->stops_ != 1) return;
    self->thread_ = OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentThreadId());
    self->heldThreadId_ = GetCurrentThreadId();
    WaitForSingleObject(self->release_, INFINITE);
  }
  static void NoteStopped(void* context) {
    auto* self = static_cast<HeldStop*>(context);
    if (self->heldThreadId_ == GetCurrentThreadId()) self->heldStopReturned_ = true;
  }
  static void NoteReleased(void* context) {
    auto* self = static_cast<HeldStop*>(context);
    if (self->heldThreadId_ != GetCurrentThreadId()) return;
    self->releasedAfterCallerWentOn_ = self->callerWentOn_.load();
    self->releasedOnHeldThread_ = true;
    SetEvent(self->graphGone_);
  }
  // Any wait the held Stop's thread makes once its Stop came back.
  static DWORD WINAPI WatchWait(HANDLE handle, DWORD milliseconds) {
    HeldStop* self = current_;
    if (self != nullptr && self->heldStopReturned_ && self->heldThreadId_ == GetCurrentThreadId())
      SetEvent(self->lateThreadWaits_);
    return self != nullptr ? self->savedWait_(handle, milliseconds) : WaitForSingleObject(handle, milliseconds);
  }
  static HMODULE WINAPI WatchLoadLibrary(LPCWSTR name) {
    HeldStop* self = current_;
    if (self == nullptr) return LoadLibraryW(name);
    const DWORD held = self->heldThreadId_;
    if (self->letGo_ == LetGoAsTheCallerGivesUp && held != 0 && held != GetCurrentThreadId() &&
        !self->callerWentOn_) {
      SetEvent(self->release_);
      const HANDLE ends[] = {self->lateThreadWaits_, self->graphGone_, self->thread_};
      WaitForMultipleObjects(3, ends, FALSE, INFINITE);
      self->callerWentOn_ = true;
    }
    return self->savedLoadLibrary_(name);
  }

  static inline HeldStop* current_ = nullptr;
  const LetGo letGo_;
  HANDLE release_;
  HANDLE lateThreadWaits_;
  HANDLE graphGone_;
  HANDLE thread_ = nullptr;
  decltype(DiVod::WinApi.WaitForSingleObject) savedWait_;
  decltype(DiVod::WinApi.LoadLibraryW) savedLoadLibrary_;
  std::atomic<int> stops_{0};
  std::atomic<DWORD> heldThreadId_{0};
  std::atomic<bool> heldStopReturned_{false};
  std::atomic<bool> callerWentOn_{false};
  std::atomic<bool> releasedOnHeldThread_{false};
  std::atomic<bool> releasedAfterCallerWentOn_{false};
};

}  // namespace DShowDoubles
