// Registers of the 2-D shaders, as the state cache places them: pixel c0 holds
// (0.0, 0.5, 1.0, 2.0), pixel c5 the texture factor as floats; vertex c0 holds (0.0, 1.0, 0.0, 0.0).

// The compiler turns clip of a scalar into texkill of .x with stale .yzw, and Direct3D 9 tests
// all four components: every clip goes through this macro on a float4.
#define CLIP_ALL(value) clip(float4((value), (value), (value), (value)))
