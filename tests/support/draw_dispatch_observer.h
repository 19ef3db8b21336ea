#pragma once

// Tests' view of the hardware drawing dispatchers: with an observer set, every dispatcher's call
// is reported by its name and the first four ints it was given (coordinates; 0 where it takes
// none; for primitive vertices the count, the type and the first vertex's red and alpha), then
// handed on to the library's own dispatcher.
namespace TestSupport {

using DrawDispatchObserver = void (*)(const char* dispatcher, int a, int b, int c, int d);
// Null puts the library's dispatchers back.
void SetDrawDispatchObserver(DrawDispatchObserver observer);

}  // namespace TestSupport
