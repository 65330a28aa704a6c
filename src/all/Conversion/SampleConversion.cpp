/*
 * Converts sample arrays between float, 16-bit, 32-bit and u-law, and rearranges or mixes
 * channels. Where SSE2 is available, a vector routine processes whole vectors and returns its
 * count, and a scalar loop carries on from that index; without SSE2 the count is 0 and the scalar
 * loop does everything. The float/16-bit kernels are picked by CPU features when the library
 * loads. With the macOS layer, non-overlapping memory goes to the Accelerate routines for the
 * layout and float/16-bit conversions. Several widening conversions may run in place, which
 * dictates their direction: they go from the last sample to the first.
 */
#include "Conversion/SampleConversion.h"

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstring>

#include "Conversion/SampleConversionKernels.h"

#if defined(ORVANE_MACOS_LAYER)
#include <cstdint>

#include "Conversion/AccelerateConversion.h"
#endif

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace orvane::conversion {

#if defined(__SSE2__)
namespace kernels {

// Float to 16-bit: the clamp lets NaN through (operand order of max/min), the
// conversion turns it into INT_MIN and the saturating pack into -32768, which
// no clamped value reaches; those lanes are then set to 0.
std::uint32_t floatToShortSse2(const float* in, short* out, std::uint32_t n) {
  const __m128 lower = _mm_set1_ps(-1.0f);
  const __m128 upper = _mm_set1_ps(1.0f);
  const __m128 scale = _mm_set1_ps(32767.0f);
  const __m128i nanMarker = _mm_set1_epi16(-32768);
  // Truncation drops the fraction toward zero: 0.5 becomes 16383.5 and then 16383, 1.5 is clamped
  // and gives 32767, and -1.0 gives -32767.
  auto convert = [&](__m128 x) { return _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(upper, _mm_max_ps(lower, x)), scale)); };
  std::uint32_t i = 0;
  // Stops when fewer than 8 samples remain and leaves those to the caller. Both loads happen
  // before the store, and the 2-byte output trails the 4-byte input, so a shared start address
  // does not overwrite unread samples.
  for (; i + 8 <= n; i += 8) {
    const __m128i packed = _mm_packs_epi32(convert(_mm_loadu_ps(in + i)), convert(_mm_loadu_ps(in + i + 4)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_andnot_si128(_mm_cmpeq_epi16(packed, nanMarker), packed));
  }
  return i;
}

// Carries the avx2 target and is forced inline so that it can be merged into the kernel below,
// which has the same target. The operand order of min and max again lets NaN through for the
// caller's marker test.
__attribute__((target("avx2"), always_inline)) inline __m256i clampScaleTruncateAvx2(__m256 x) {
  const __m256 clamped = _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_set1_ps(-1.0f), x));
  return _mm256_cvttps_epi32(_mm256_mul_ps(clamped, _mm256_set1_ps(32767.0f)));
}

__attribute__((target("avx2"))) std::uint32_t floatToShortAvx2(const float* in, short* out, std::uint32_t n) {
  const __m256i nanMarker = _mm256_set1_epi16(-32768);
  std::uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // The pack works per 128-bit lane; the permute puts the halves back in order.
    __m256i packed = _mm256_packs_epi32(clampScaleTruncateAvx2(_mm256_loadu_ps(in + i)),
                                        clampScaleTruncateAvx2(_mm256_loadu_ps(in + i + 8)));
    // The pack leaves samples 0-3, 8-11, 4-7, 12-15 in the four 64-bit quarters; taking quarters
    // 0, 2, 1, 3 restores 0 to 15.
    packed = _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
    packed = _mm256_andnot_si256(_mm256_cmpeq_epi16(packed, nanMarker), packed);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  return i;
}

// GCC 12's AVX-512 intrinsic wrappers start from an undefined vector and warn
// about it; the value is never read. (Popped after the last AVX-512 kernel.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw"))) std::uint32_t floatToShortAvx512(const float* in, short* out,
                                                                             std::uint32_t n) {
  const __m512 lower = _mm512_set1_ps(-1.0f);
  const __m512 upper = _mm512_set1_ps(1.0f);
  const __m512 scale = _mm512_set1_ps(32767.0f);
  std::uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512 x = _mm512_loadu_ps(in + i);
    const __mmask16 ordered = _mm512_cmp_ps_mask(x, x, _CMP_ORD_Q);  // NaN lanes convert to 0
    const __m512 clamped = _mm512_min_ps(upper, _mm512_max_ps(lower, x));
    // Masked-off lanes are zeroed during the conversion, so no -32768 marker has to be searched
    // for after the narrowing as in the other two kernels.
    const __m512i converted = _mm512_maskz_cvttps_epi32(ordered, _mm512_mul_ps(clamped, scale));
    // This narrowing keeps the 16 lanes in order, unlike the AVX2 pack, so no permute follows.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_cvtsepi32_epi16(converted));
  }
  return i;
}

// 16-bit to float must round like s / 32767. The SSE2 kernel divides. The
// others multiply by the rounded reciprocal r and correct the quotient once:
// q = s * r, e = s - q * 32767 (exact with a fused multiply-add), q + e * r.
// That gives the correctly rounded quotient for every 16-bit value, which the
// tests check exhaustively for each kernel.
std::uint32_t shortToFloatSse2(const short* in, float* out, std::uint32_t n) {
  const __m128 divisor = _mm_set1_ps(32767.0f);
  std::uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // Pairing each value with itself fills both halves of a 32-bit lane; the arithmetic shift
    // drops the lower copy and extends the sign. For -2 the lane goes from 0xFFFEFFFE to
    // 0xFFFFFFFE.
    const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    // Every 16-bit integer is exact in float, so the division is the one step that rounds.
    _mm_storeu_ps(out + i, _mm_div_ps(_mm_cvtepi32_ps(low), divisor));
    _mm_storeu_ps(out + i + 4, _mm_div_ps(_mm_cvtepi32_ps(high), divisor));
  }
  return i;
}

__attribute__((target("avx2,fma"))) std::uint32_t shortToFloatAvx2(const short* in, float* out, std::uint32_t n) {
  const __m256 divisor = _mm256_set1_ps(32767.0f);
  const __m256 reciprocal = _mm256_set1_ps(1.0f / 32767.0f);
  std::uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m256 s = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(v));
    const __m256 q = _mm256_mul_ps(s, reciprocal);
    // Computes s - q * 32767 with a single rounding. Splitting it into a multiply and a subtract
    // would round the product first and lose the small remainder that the next line adds back.
    const __m256 e = _mm256_fnmadd_ps(q, divisor, s);
    _mm256_storeu_ps(out + i, _mm256_fmadd_ps(e, reciprocal, q));
  }
  return i;
}

__attribute__((target("avx512f,avx512bw"))) std::uint32_t shortToFloatAvx512(const short* in, float* out,
                                                                             std::uint32_t n) {
  const __m512 divisor = _mm512_set1_ps(32767.0f);
  const __m512 reciprocal = _mm512_set1_ps(1.0f / 32767.0f);
  std::uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m512 s = _mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(v));
    const __m512 q = _mm512_mul_ps(s, reciprocal);
    // Same correction as in the AVX2 kernel, on 16 lanes; the fused form is part of avx512f, so no
    // separate fma feature is requested.
    const __m512 e = _mm512_fnmadd_ps(q, divisor, s);
    _mm512_storeu_ps(out + i, _mm512_fmadd_ps(e, reciprocal, q));
  }
  return i;
}
#pragma GCC diagnostic pop

// The init call has to come first because this runs during static initialisation, possibly before
// the compiler's runtime has filled in the CPU data. FMA is tested as well since shortToFloatAvx2
// is built with it; the one answer decides both AVX2 kernels.
bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// Tests the same two features that the AVX-512 kernels name in their target attribute; running
// them on a CPU that lacks one would stop on an illegal instruction.
bool hasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

}  // namespace kernels
#endif

namespace {

// The in-place routes read one type and write another over the same bytes;
// going through memcpy keeps that well defined (it compiles to plain moves).
template <typename T>
T loadAt(const void* base, std::size_t index) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(base) + index * sizeof(T), sizeof(T));
  return value;
}

// The index counts items of T, not bytes: an int stored at index 3 covers bytes 12 to 15.
template <typename T>
void storeAt(void* base, std::size_t index, T value) {
  std::memcpy(static_cast<unsigned char*>(base) + index * sizeof(T), &value, sizeof(T));
}

// Defines the result the vector kernels must match. 32767 gives exactly 1.0, while -32768 gives
// slightly less than -1.0 and is not clamped.
inline float shortToFloat(short s) { return static_cast<float>(s) / 32767.0f; }

// Begins at `done`, the count the vector routine returned. The index is widened before it is
// doubled, because 2 * f would wrap in 32 bits from frame 2^31 on.
template <typename T>
void deinterleaveStereo(const T* in, T* left, T* right, std::uint32_t frames, std::uint32_t done) {
  for (std::uint32_t f = done; f < frames; ++f) {
    left[f] = in[2 * static_cast<std::size_t>(f)];
    right[f] = in[2 * static_cast<std::size_t>(f) + 1];
  }
}

// Inverse of deinterleaveStereo, with the same starting point and the same widening of the index.
template <typename T>
void interleaveStereo(const T* left, const T* right, T* out, std::uint32_t frames, std::uint32_t done) {
  for (std::uint32_t f = done; f < frames; ++f) {
    out[2 * static_cast<std::size_t>(f)] = left[f];
    out[2 * static_cast<std::size_t>(f) + 1] = right[f];
  }
}

// Each vector routine handles whole vectors and returns how many items it did;
// the scalar loop finishes the rest.
#if defined(__SSE2__)
std::uint32_t deinterleaveStereoVector(const float* in, float* left, float* right, std::uint32_t frames) {
  std::uint32_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    const __m128 a = _mm_loadu_ps(in + 2 * static_cast<std::size_t>(f));
    const __m128 b = _mm_loadu_ps(in + 2 * static_cast<std::size_t>(f) + 4);
    // With a = L0 R0 L1 R1 and b = L2 R2 L3 R3, lanes 0 and 2 of each give L0 L1 L2 L3; the next
    // shuffle takes lanes 1 and 3 for the right channel.
    _mm_storeu_ps(left + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(right + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  return f;
}

std::uint32_t deinterleaveStereoVector(const short* in, short* left, short* right, std::uint32_t frames) {
  std::uint32_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * static_cast<std::size_t>(f)));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * static_cast<std::size_t>(f) + 8));
    // Sign-extended halves pack back without saturating.
    const __m128i l =
        _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
    // The right sample sits in the upper half of each 32-bit lane, so one arithmetic shift extends
    // it; the left sample sits in the lower half and had to be shifted up first.
    const __m128i r = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(left + f), l);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(right + f), r);
  }
  return f;
}

std::uint32_t interleaveStereoVector(const float* left, const float* right, float* out, std::uint32_t frames) {
  std::uint32_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    const __m128 l = _mm_loadu_ps(left + f);
    const __m128 r = _mm_loadu_ps(right + f);
    // The low unpack yields L0 R0 L1 R1 and the high one L2 R2 L3 R3, so the two stores together
    // write four frames in order.
    _mm_storeu_ps(out + 2 * static_cast<std::size_t>(f), _mm_unpacklo_ps(l, r));
    _mm_storeu_ps(out + 2 * static_cast<std::size_t>(f) + 4, _mm_unpackhi_ps(l, r));
  }
  return f;
}

std::uint32_t interleaveStereoVector(const short* left, const short* right, short* out, std::uint32_t frames) {
  std::uint32_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + f));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + f));
    // Eight frames make 16 values: the low halves give frames 0 to 3, the high halves frames 4 to
    // 7.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * static_cast<std::size_t>(f)), _mm_unpacklo_epi16(l, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * static_cast<std::size_t>(f) + 8), _mm_unpackhi_epi16(l, r));
  }
  return f;
}

using FloatToShortKernel = std::uint32_t (*)(const float*, short*, std::uint32_t);
using ShortToFloatKernel = std::uint32_t (*)(const short*, float*, std::uint32_t);

// Chosen once when the library loads; the null check covers a call from
// another unit's static initialiser that runs before this one.
const FloatToShortKernel floatToShortKernel = kernels::hasAvx512() ? kernels::floatToShortAvx512
                                              : kernels::hasAvx2() ? kernels::floatToShortAvx2
                                                                   : kernels::floatToShortSse2;
// Uses the same tests in the same order, widest first, so both directions settle on the same
// instruction set.
const ShortToFloatKernel shortToFloatKernel = kernels::hasAvx512() ? kernels::shortToFloatAvx512
                                              : kernels::hasAvx2() ? kernels::shortToFloatAvx2
                                                                   : kernels::shortToFloatSse2;

// Static storage is zeroed before any initialiser runs, so an early call sees a null pointer and
// falls back to SSE2, the level this whole branch is compiled for.
std::uint32_t floatToShortVector(const float* in, short* out, std::uint32_t n) {
  return (floatToShortKernel != nullptr ? floatToShortKernel : kernels::floatToShortSse2)(in, out, n);
}

std::uint32_t shortToFloatVector(const short* in, float* out, std::uint32_t n) {
  return (shortToFloatKernel != nullptr ? shortToFloatKernel : kernels::shortToFloatSse2)(in, out, n);
}
#else
// Reports no frames done, so the scalar stereo loops start at frame 0 and callers need no
// conditional code.
template <typename T>
std::uint32_t deinterleaveStereoVector(const T*, T*, T*, std::uint32_t) {
  return 0;
}
template <typename T>
std::uint32_t interleaveStereoVector(const T*, const T*, T*, std::uint32_t) {
  return 0;
}
// Zero items done here too: normalizeAndConvert then converts the whole array one sample at a
// time.
std::uint32_t floatToShortVector(const float*, short*, std::uint32_t) { return 0; }
std::uint32_t shortToFloatVector(const short*, float*, std::uint32_t) { return 0; }
#endif

// Has no general body; float and short are specialised below, and they are the types the mixing
// templates are instantiated for.
template <typename T>
T mixToSample(float sum);

// Keeps overflowed sums finite: positive infinity becomes FLT_MAX and negative infinity -FLT_MAX.
// NaN fails both comparisons and is returned as it is.
template <>
float mixToSample<float>(float sum) {
  if (sum < -FLT_MAX) return -FLT_MAX;
  if (sum > FLT_MAX) return FLT_MAX;
  return sum;
}

template <>
short mixToSample<short>(float sum) {
  // Saturating first and truncating after equals truncating then saturating,
  // and keeps the integer conversion defined for any channel count.
  if (sum <= -32768.0f) return -32768;
  if (sum >= 32767.0f) return 32767;
  // The sum now lies strictly between the two limits, so the cast to int is defined and drops the
  // fraction: -1.9 becomes -1.
  return static_cast<short>(static_cast<int>(sum));
}

// Entry i is the number of bits needed to write i: 0 for 0, 1 for 1, 2 for 2 and 3, up to 7 for 64
// to 127. That fits the 3-bit exponent field of a u-law byte.
constexpr std::array<unsigned char, 128> makeExponentTable() {
  std::array<unsigned char, 128> table{};
  for (unsigned i = 0; i < 128; ++i) {
    unsigned bits = 0;
    for (unsigned v = i; v != 0; v >>= 1) ++bits;
    table[i] = static_cast<unsigned char>(bits > 7 ? 7 : bits);
  }
  return table;
}

// Built at compile time, so encoding also works from another unit's static initialiser.
constexpr std::array<unsigned char, 128> exponentTable = makeExponentTable();

// Undoes linearToULaw: the complemented byte holds sign, 3-bit exponent and 4-bit mantissa, and
// the bias 0x84 is removed at the end. For 0x80 the complement is 0x7F, so t = (120 + 132) << 7 =
// 32256 and the result is 32124. 0xFF decodes to 0.
constexpr short decodeULaw(unsigned char u) {
  const unsigned v = static_cast<unsigned char>(~u);
  const int t = static_cast<int>((((v & 0x0Fu) << 3) + 0x84u) << ((v & 0x70u) >> 4));
  return static_cast<short>((v & 0x80u) ? 0x84 - t : t - 0x84);
}

constexpr std::array<short, 256> makeDecodeTable() {
  std::array<short, 256> table{};
  for (unsigned u = 0; u < 256; ++u) table[u] = decodeULaw(static_cast<unsigned char>(u));
  return table;
}

// One entry for every value of an unsigned char, so lookups need no range check.
constexpr std::array<short, 256> decodeTable = makeDecodeTable();

#if defined(ORVANE_MACOS_LAYER)
// The macOS build converts with vDSP, which reads and writes in an order of
// its own; input and output memory that overlap take the plain routes below,
// whose results define the routines.
bool overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
  // An empty range touches nothing, whatever its pointer.
  if (aBytes == 0 || bBytes == 0) return false;
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  // Ranges are half-open, so neighbours do not count as overlapping: 16 bytes at address 0 and a
  // block starting at 16 give false.
  return x < y + bBytes && y < x + aBytes;
}

// Compares each channel with the entire interleaved block, not just with its own samples: two
// channels of 256 floats are 1024 bytes each, tested against 2048. One overlapping channel is
// enough to give up the vDSP route for the whole call.
template <typename T>
bool channelsOverlapBlock(const T* const* channels, const T* block, std::uint32_t numberOfChannels,
                          std::uint32_t numberOfFrames) {
  const std::size_t channelBytes = static_cast<std::size_t>(numberOfFrames) * sizeof(T);
  for (std::uint32_t c = 0; c < numberOfChannels; ++c)
    if (overlaps(channels[c], channelBytes, block, channelBytes * numberOfChannels)) return true;
  return false;
}
#endif

}  // namespace

template <typename T>
void deinterleave(const T* in, T* const* out, std::uint32_t numberOfChannels, std::uint32_t numberOfFrames) {
#if defined(ORVANE_MACOS_LAYER)
  if (!channelsOverlapBlock<T>(out, in, numberOfChannels, numberOfFrames)) {
    deinterleave_Accelerate<T>(in, out, numberOfChannels, numberOfFrames);
    return;
  }
#endif
  // With one channel the two layouts are identical, so a copy is enough.
  if (numberOfChannels == 1) {
    std::memcpy(out[0], in, static_cast<std::size_t>(numberOfFrames) * sizeof(T));
  } else if (numberOfChannels == 2) {
    // For 10 float frames the SSE2 routine handles 8 and returns 8; the scalar loop then writes
    // frames 8 and 9.
    const std::uint32_t done = deinterleaveStereoVector(in, out[0], out[1], numberOfFrames);
    deinterleaveStereo(in, out[0], out[1], numberOfFrames, done);
  } else {
    // Finishes one channel before starting the next, stepping through the block by the channel
    // count: with 3 channels, channel 1 reads items 1, 4, 7.
    for (std::uint32_t c = 0; c < numberOfChannels; ++c) {
      T* channel = out[c];
      const T* source = in + c;
      for (std::uint32_t f = 0; f < numberOfFrames; ++f, source += numberOfChannels) channel[f] = *source;
    }
  }
}

// Inverse of deinterleave with the same three cases. The overlap test passes `in` as the channels
// and `out` as the block, since the roles are swapped.
template <typename T>
void interleave(const T* const* in, T* out, std::uint32_t numberOfChannels, std::uint32_t numberOfFrames) {
#if defined(ORVANE_MACOS_LAYER)
  if (!channelsOverlapBlock<T>(in, out, numberOfChannels, numberOfFrames)) {
    interleave_Accelerate<T>(in, out, numberOfChannels, numberOfFrames);
    return;
  }
#endif
  if (numberOfChannels == 1) {
    std::memcpy(out, in[0], static_cast<std::size_t>(numberOfFrames) * sizeof(T));
  } else if (numberOfChannels == 2) {
    const std::uint32_t done = interleaveStereoVector(in[0], in[1], out, numberOfFrames);
    interleaveStereo(in[0], in[1], out, numberOfFrames, done);
  } else {
    // Each pass fills every numberOfChannels-th item of the block, so the output is complete only
    // after the last channel.
    for (std::uint32_t c = 0; c < numberOfChannels; ++c) {
      const T* channel = in[c];
      T* destination = out + c;
      for (std::uint32_t f = 0; f < numberOfFrames; ++f, destination += numberOfChannels) *destination = channel[f];
    }
  }
}

template <typename T>
void multichannelToMono(const T* const* in, T* out, std::uint32_t numberOfChannels, std::uint32_t numberOfFrames,
                        bool normalize) {
  // A single channel is copied bit for bit, skipping the scale and the limits of mixToSample; an
  // infinite float stays infinite here.
  if (numberOfChannels == 1) {
    std::memcpy(out, in[0], static_cast<std::size_t>(numberOfFrames) * sizeof(T));
    return;
  }
  // Two 16-bit samples of 30000 sum to 60000: normalized they give 30000, otherwise the sum
  // saturates to 32767.
  const float scale = normalize ? 1.0f / static_cast<float>(numberOfChannels) : 1.0f;
  for (std::uint32_t f = 0; f < numberOfFrames; ++f) {
    // Summing in float leaves room above the 16-bit range, so limiting happens once, after
    // scaling, and not at each addition.
    float sum = 0.0f;
    for (std::uint32_t c = 0; c < numberOfChannels; ++c) sum += static_cast<float>(in[c][f]);
    out[f] = mixToSample<T>(sum * scale);
  }
}

// Same mix as multichannelToMono, read from consecutive items. With several channels the output
// may start at the input's address: a frame is fully summed before its result is stored, and index
// f never passes the frames still to be read.
template <typename T>
void multichannelToMonoInterleaved(const T* in, T* out, std::uint32_t numberOfChannels, std::uint32_t numberOfFrames,
                                   bool normalize) {
  if (numberOfChannels == 1) {
    std::memcpy(out, in, static_cast<std::size_t>(numberOfFrames) * sizeof(T));
    return;
  }
  const float scale = normalize ? 1.0f / static_cast<float>(numberOfChannels) : 1.0f;
  const T* frame = in;
  for (std::uint32_t f = 0; f < numberOfFrames; ++f, frame += numberOfChannels) {
    float sum = 0.0f;
    for (std::uint32_t c = 0; c < numberOfChannels; ++c) sum += static_cast<float>(frame[c]);
    out[f] = mixToSample<T>(sum * scale);
  }
}

template void deinterleave<float>(const float*, float* const*, std::uint32_t, std::uint32_t);
template void deinterleave<short>(const short*, short* const*, std::uint32_t, std::uint32_t);
template void interleave<float>(const float* const*, float*, std::uint32_t, std::uint32_t);
template void interleave<short>(const short* const*, short*, std::uint32_t, std::uint32_t);
template void multichannelToMono<float>(const float* const*, float*, std::uint32_t, std::uint32_t, bool);
template void multichannelToMono<short>(const short* const*, short*, std::uint32_t, std::uint32_t, bool);
template void multichannelToMonoInterleaved<float>(const float*, float*, std::uint32_t, std::uint32_t, bool);
template void multichannelToMonoInterleaved<short>(const short*, short*, std::uint32_t, std::uint32_t, bool);

// The loop starts at the kernel's count: with AVX2, 20 samples are 16 by vector and 4 one at a
// time. Scalar and vector results must agree, or a sample's value would depend on its position in
// the block.
void normalizeAndConvert(const float* in, short* out, std::uint32_t numberOfSamples) {
  for (std::uint32_t i = floatToShortVector(in, out, numberOfSamples); i < numberOfSamples; ++i)
    out[i] = floatToShortInt(in[i]);
}

// Same split for the other direction, with shortToFloat finishing the samples that do not fill a
// vector.
void normalizeAndConvert(const short* in, float* out, std::uint32_t numberOfSamples) {
  for (std::uint32_t i = shortToFloatVector(in, out, numberOfSamples); i < numberOfSamples; ++i)
    out[i] = shortToFloat(in[i]);
}

void floatToShortInt(const float* in, short* out, std::uint32_t numberOfSamples) {
#if defined(ORVANE_MACOS_LAYER)
  // Byte lengths differ because a float is twice as wide as a short, so each side passes its own
  // size.
  if (!overlaps(in, numberOfSamples * sizeof(float), out, numberOfSamples * sizeof(short))) {
    floatToShortInt_Accelerate(in, out, numberOfSamples);
    return;
  }
#endif
  normalizeAndConvert(in, out, numberOfSamples);
}

void shortIntToFloat(const short* in, float* out, std::uint32_t numberOfSamples) {
#if defined(ORVANE_MACOS_LAYER)
  if (!overlaps(in, numberOfSamples * sizeof(short), out, numberOfSamples * sizeof(float))) {
    shortIntToFloat_Accelerate(in, out, numberOfSamples);
    return;
  }
#endif
  // An identical start address selects the in-place route. Going forward there would destroy
  // input, as the first 4-byte result covers the first two 16-bit samples.
  if (static_cast<const void*>(in) != static_cast<const void*>(out)) {
    normalizeAndConvert(in, out, numberOfSamples);
    return;
  }
  // Widen each 16-bit value into its 32-bit slot (last first, so no unread
  // input is overwritten), then scale the integers to float in place.
  int* const widened = reinterpret_cast<int*>(out);
  shortIntToInt(in, widened, numberOfSamples);
  // Both types are 32 bits wide, so this pass can go forward over the same slots.
  intToFloat(widened, out, numberOfSamples);
}

void shortIntToInt(const short* in, int* out, std::uint32_t numberOfSamples) {
  if (static_cast<const void*>(in) == static_cast<const void*>(out)) {
    // Result i fills bytes 4i to 4i + 3 while the unread samples end at byte 2i: storing result 3
    // touches bytes 12 to 15, and samples 0 to 2 lie in bytes 0 to 5.
    for (std::size_t i = numberOfSamples; i-- > 0;)
      storeAt<int>(out, i, floatToInt(shortToFloat(loadAt<short>(in, i))));
    return;
  }
  for (std::uint32_t i = 0; i < numberOfSamples; ++i) out[i] = floatToInt(shortToFloat(in[i]));
}

void floatToInt(const float* in, int* out, std::uint64_t numberOfSamples) {
  for (std::uint64_t i = 0; i < numberOfSamples; ++i) out[i] = floatToInt(in[i]);
}

void intToFloat(const int* in, float* out, std::uint64_t numberOfSamples) {
  constexpr float scale = 1.0f / 2147483648.0f;  // exactly 2^-31
  if (static_cast<const void*>(in) == static_cast<const void*>(out)) {
    // Each slot is read before it is overwritten by a value of the same width. 1073741824 becomes
    // 0.5 and the lowest int becomes -1.0; the highest int rounds up to 2^31 as a float and gives
    // 1.0.
    for (std::uint64_t i = 0; i < numberOfSamples; ++i)
      storeAt<float>(out, i, static_cast<float>(loadAt<int>(in, i)) * scale);
    return;
  }
  for (std::uint64_t i = 0; i < numberOfSamples; ++i) out[i] = static_cast<float>(in[i]) * scale;
}

// Encodes sign, exponent and mantissa and complements the byte. For 1000 the biased magnitude is
// 1132: 1132 >> 8 = 4 gives exponent 3, (1132 >> 6) & 15 gives mantissa 1, and ~0x31 is 0xCE.
// ulawToLinear turns that into 988, the nearest value this coding keeps.
unsigned char linearToULaw(short x) {
  constexpr int bias = 0x84;
  constexpr int clip = 32635;
  const int sign = x < 0 ? 0x80 : 0;
  // Widened to int before negating, because 32768 does not fit in a short.
  int magnitude = x < 0 ? -static_cast<int>(x) : static_cast<int>(x);
  // The clip leaves room for the bias: 32635 + 132 = 32767, so the table index below is at most
  // 127.
  if (magnitude > clip) magnitude = clip;
  magnitude += bias;
  const int exponent = exponentTable[magnitude >> 8];
  // The bias keeps the magnitude at 132 or more, so its leading one is at bit exponent + 7; the
  // mantissa is the four bits just under it.
  const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
  return static_cast<unsigned char>(~(sign | (exponent << 4) | mantissa));
}

void linearToULaw(const short* in, unsigned char* out, std::uint32_t numberOfSamples) {
  for (std::uint32_t i = 0; i < numberOfSamples; ++i) out[i] = linearToULaw(in[i]);
}

// Goes through 16 bits first, so a float encodes to the same byte as its floatToShortInt value.
void linearToULaw(const float* in, unsigned char* out, std::uint32_t numberOfSamples) {
  for (std::uint32_t i = 0; i < numberOfSamples; ++i) out[i] = linearToULaw(floatToShortInt(in[i]));
}

short ulawToLinear(unsigned char u) { return decodeTable[u]; }

void ulawToLinear(const unsigned char* in, short* out, std::uint32_t numberOfSamples) {
  // Runs from the end so that `in` and `out` may start at the same address: short i covers bytes
  // 2i and 2i + 1, and the unread codes lie below byte i.
  for (std::size_t i = numberOfSamples; i-- > 0;) storeAt<short>(out, i, decodeTable[in[i]]);
}

// Uses the first half of the output as scratch for the 16-bit values, so nothing is allocated.
// shortIntToFloat then receives equal pointers and widens in place; replacing that with a forward
// loop would corrupt the samples.
void ulawToLinear(const unsigned char* in, float* out, std::uint32_t numberOfSamples) {
  short* const decoded = reinterpret_cast<short*>(out);
  ulawToLinear(in, decoded, numberOfSamples);
  shortIntToFloat(decoded, out, numberOfSamples);
}

}  // namespace orvane::conversion
