// The vDSP stand-in: each routine is the strided loop its documentation
// describes, in single precision, and counts its calls.

#include <Accelerate/Accelerate.h>

#include <atomic>
#include <cstddef>

#include "StandinControl.h"

namespace {

// Counts calls, not elements: a call with a count of 0 still adds one. Atomics let several threads
// call the routines without a lock.
struct Counters {
  std::atomic<std::size_t> vflt16{0}, vfix16{0}, vsadd{0}, vsmul{0}, vsdiv{0}, vclip{0};
};

Counters counters;

// The index is made signed before it is multiplied, so a negative stride walks backwards: stride
// -1 and n = 2 give index -2. Each input element is read before its output is written, so working
// in place with equal strides gives the right result.
template <typename In, typename Out, typename Function>
void strided(const In* in, vDSP_Stride inStride, Out* out, vDSP_Stride outStride, vDSP_Length count,
             Function function) {
  for (vDSP_Length n = 0; n < count; ++n) {
    const auto i = static_cast<std::ptrdiff_t>(n);
    out[i * outStride] = function(in[i * inStride]);
  }
}

short fixTowardZero(float x) {
  if (x != x) return -32768;
  if (x >= 32767.0f) return 32767;
  if (x <= -32768.0f) return -32768;
  return static_cast<short>(x);
}

}  // namespace

extern "C" {

void vDSP_vflt16(const short* in, vDSP_Stride inStride, float* out, vDSP_Stride outStride, vDSP_Length count) {
  ++counters.vflt16;
  strided(in, inStride, out, outStride, count, [](short s) { return static_cast<float>(s); });
}

void vDSP_vfix16(const float* in, vDSP_Stride inStride, short* out, vDSP_Stride outStride, vDSP_Length count) {
  ++counters.vfix16;
  strided(in, inStride, out, outStride, count, fixTowardZero);
}

void vDSP_vsadd(const float* in, vDSP_Stride inStride, const float* scalar, float* out, vDSP_Stride outStride,
                vDSP_Length count) {
  ++counters.vsadd;
  // Copied before the loop, so an output range that covers the scalar does not change the operand
  // halfway.
  const float b = *scalar;
  strided(in, inStride, out, outStride, count, [b](float x) { return x + b; });
}

void vDSP_vsmul(const float* in, vDSP_Stride inStride, const float* scalar, float* out, vDSP_Stride outStride,
                vDSP_Length count) {
  ++counters.vsmul;
  const float b = *scalar;
  strided(in, inStride, out, outStride, count, [b](float x) { return x * b; });
}

void vDSP_vsdiv(const float* in, vDSP_Stride inStride, const float* scalar, float* out, vDSP_Stride outStride,
                vDSP_Length count) {
  ++counters.vsdiv;
  const float b = *scalar;
  // Divides each element instead of multiplying by a reciprocal, which could round differently.
  strided(in, inStride, out, outStride, count, [b](float x) { return x / b; });
}

void vDSP_vclip(const float* in, vDSP_Stride inStride, const float* low, const float* high, float* out,
                vDSP_Stride outStride, vDSP_Length count) {
  ++counters.vclip;
  // Both limits are read once up front, as the output may overlap them.
  const float lo = *low;
  const float hi = *high;
  strided(in, inStride, out, outStride, count, [lo, hi](float x) { return x < lo ? lo : (x > hi ? hi : x); });
}

}  // extern "C"

namespace orvane::standins {

// The values are positional and must follow the field order of VectorCalls. Each counter is loaded
// separately, so calls running at the same time can leave the snapshot mixed; read it once the
// work has finished.
VectorCalls vectorCalls() {
  return VectorCalls{counters.vflt16.load(), counters.vfix16.load(), counters.vsadd.load(),
                     counters.vsmul.load(),  counters.vsdiv.load(),  counters.vclip.load()};
}

void resetVectorCalls() {
  counters.vflt16 = 0;
  counters.vfix16 = 0;
  counters.vsadd = 0;
  counters.vsmul = 0;
  counters.vsdiv = 0;
  counters.vclip = 0;
}

}  // namespace orvane::standins
