#pragma once

// Calls that a loader thread hands to the main thread: `AnyThread<call>(loaderThread, arguments)`
// makes the plain call with the flag clear; set, the arguments travel one word each in a
// main-thread request and the loader waits for the call's result (-1 when it cannot be queued).
#include <cstdint>
#include <type_traits>
#include <utility>

#include "media/base/async_load.h"

namespace DiVod {
namespace MainThreadCall {

template <typename T>
intptr_t Pack(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<intptr_t>(value);
  } else {
    return static_cast<intptr_t>(value);
  }
}

template <typename T>
T Unpack(intptr_t value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(value);
  } else {
    return static_cast<T>(value);
  }
}

// Sends `half` with the arguments to the main thread; its result, or -1 when it cannot be queued.
template <typename... Arguments>
int RequestOnMainThread(MainThreadRequestFunction half, Arguments... arguments) {
  MainThreadRequest request = {};
  request.function = half;
  int index = 0;
  ((request.parameters[index++] = Pack(arguments)), ...);
  return ASyncLoad_RequestMainThread(&request);
}

// The main-thread half of wrapper `call` over the parameter types: unpacks and calls.
template <auto call, typename... Parameters, size_t... Indexes>
int CallUnpacked(MainThreadRequest* request, std::index_sequence<Indexes...>) {
  using Result = decltype(call(Unpack<Parameters>(0)...));
  if constexpr (std::is_void_v<Result>) {
    call(Unpack<Parameters>(request->parameters[Indexes])...);
    return 0;
  } else {
    return static_cast<int>(call(Unpack<Parameters>(request->parameters[Indexes])...));
  }
}

template <auto call, typename... Parameters>
int MainThreadHalf(MainThreadRequest* request) {
  return CallUnpacked<call, Parameters...>(request, std::index_sequence_for<Parameters...>{});
}

// The plain call on this thread, or the request to the main thread.
template <auto call, typename... Parameters>
auto AnyThread(int loaderThread, Parameters... arguments) {
  using Result = decltype(call(arguments...));
  if (!loaderThread) {
    if constexpr (std::is_void_v<Result>) {
      call(arguments...);
      return 0;
    } else {
      return call(arguments...);
    }
  }
  const int result = RequestOnMainThread(MainThreadHalf<call, Parameters...>, arguments...);
  if constexpr (std::is_void_v<Result>) {
    return result;
  } else {
    return static_cast<Result>(result);
  }
}

}  // namespace MainThreadCall

using MainThreadCall::AnyThread;

}  // namespace DiVod
