#pragma once
// The SIMD kernels behind the float/16-bit array conversions, exposed so
// tests can hold every kernel to the scalar rules, whichever one this machine
// picks at load time. Each converts whole vectors from the start of the array
// and returns how many samples it did; the caller finishes the rest.
//
// Not for general use: call the routines of Conversion/SampleConversion.h.

#include <cstdint>

namespace orvane::conversion::kernels {

#if defined(__SSE2__)
/// AVX2 with FMA.
bool hasAvx2();
/// AVX-512 F and BW.
bool hasAvx512();
std::uint32_t floatToShortSse2(const float* in, short* out, std::uint32_t n);
std::uint32_t floatToShortAvx2(const float* in, short* out, std::uint32_t n);    // only when hasAvx2()
std::uint32_t floatToShortAvx512(const float* in, short* out, std::uint32_t n);  // only when hasAvx512()
std::uint32_t shortToFloatSse2(const short* in, float* out, std::uint32_t n);
std::uint32_t shortToFloatAvx2(const short* in, float* out, std::uint32_t n);    // only when hasAvx2()
std::uint32_t shortToFloatAvx512(const short* in, float* out, std::uint32_t n);  // only when hasAvx512()
#endif

}  // namespace orvane::conversion::kernels
