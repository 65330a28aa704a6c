#pragma once
// Linux stand-in for the vDSP routines of Accelerate that the macOS layer
// calls, with the framework's signatures: plain strided loops, written from
// the documented behaviour of each routine. A stride is counted in elements;
// element n of an operand is at base + n * stride.
//
// Where the documentation leaves a result open, the stand-in answers as
// vector hardware commonly does, so the layer's own guards are exercised:
// vDSP_vclip lets NaN through (both comparisons fail), and vDSP_vfix16 gives
// -32768 for NaN and saturates values out of the 16-bit range.

#include <cstdint>

extern "C" {

typedef long vDSP_Stride;
typedef unsigned long vDSP_Length;

/// out[n] = (float)in[n], 16-bit integers to floats.
void vDSP_vflt16(const short* in, vDSP_Stride inStride, float* out, vDSP_Stride outStride, vDSP_Length count);
/// out[n] = in[n] rounded toward zero, floats to 16-bit integers.
void vDSP_vfix16(const float* in, vDSP_Stride inStride, short* out, vDSP_Stride outStride, vDSP_Length count);
/// out[n] = in[n] + *scalar.
void vDSP_vsadd(const float* in, vDSP_Stride inStride, const float* scalar, float* out, vDSP_Stride outStride,
                vDSP_Length count);
/// out[n] = in[n] * *scalar.
void vDSP_vsmul(const float* in, vDSP_Stride inStride, const float* scalar, float* out, vDSP_Stride outStride,
                vDSP_Length count);
/// out[n] = in[n] / *scalar.
void vDSP_vsdiv(const float* in, vDSP_Stride inStride, const float* scalar, float* out, vDSP_Stride outStride,
                vDSP_Length count);
/// out[n] = in[n] below *low ? *low : in[n] above *high ? *high : in[n].
void vDSP_vclip(const float* in, vDSP_Stride inStride, const float* low, const float* high, float* out,
                vDSP_Stride outStride, vDSP_Length count);

}  // extern "C"
