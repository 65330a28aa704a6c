// Natives of FloatToShortInt, ShortIntToFloat, LinearToULaw and ULawToLinear
// (com.quorlan.orvane.sdk.conversion): the library's sample conversions over
// Java arrays and AudioBuffer objects. Sizes are checked, in the order each
// native documents, before anything is read or written; a refused call
// writes nothing.

#include <cstdint>
#include <vector>

#include "Conversion/SampleConversion.h"
#include "OZJNI.h"
#include "OZJNIRecords.h"
#include "com_quorlan_orvane_sdk_conversion_FloatToShortInt.h"
#include "com_quorlan_orvane_sdk_conversion_LinearToULaw.h"
#include "com_quorlan_orvane_sdk_conversion_ShortIntToFloat.h"
#include "com_quorlan_orvane_sdk_conversion_ULawToLinear.h"

using namespace OZJNI;
namespace conversion = orvane::conversion;

namespace {

// The null check must precede GetArrayLength, which does not accept a null array. The name only
// builds the message, as in "floats must not be null."
jsize lengthOf(JNIEnv* env, jarray array, const char* name) {
  if (array == nullptr) raiseIllegalArgument(std::string(name) + " must not be null.");
  return env->GetArrayLength(array);
}

/// -1 stands for "all"; any other negative count is refused.
void checkCount(jint count) {
  // So -2 is refused, while 0 is accepted and leads to a conversion of no samples.
  if (count < -1) raiseIllegalArgument("count must be -1 or not negative.");
}

// Typed region access, so the conversions below read as one line each.
void readRegion(JNIEnv* env, jfloatArray a, jsize n, float* out) { env->GetFloatArrayRegion(a, 0, n, out); }
// The region calls copy between the Java array and native memory, so nothing stays pinned and no
// release call is needed. They report a bad range as a pending Java exception, which is why
// callers follow them with throwIfPending.
void readRegion(JNIEnv* env, jshortArray a, jsize n, short* out) { env->GetShortArrayRegion(a, 0, n, out); }
// Java bytes are signed and u-law codes are unsigned. The pointer cast keeps the bits as they are:
// a Java -1 arrives as 255.
void readRegion(JNIEnv* env, jbyteArray a, jsize n, unsigned char* out) {
  env->GetByteArrayRegion(a, 0, n, reinterpret_cast<jbyte*>(out));
}
void writeRegion(JNIEnv* env, jfloatArray a, jsize n, const float* in) { env->SetFloatArrayRegion(a, 0, n, in); }
void writeRegion(JNIEnv* env, jshortArray a, jsize n, const short* in) { env->SetShortArrayRegion(a, 0, n, in); }
void writeRegion(JNIEnv* env, jbyteArray a, jsize n, const unsigned char* in) {
  env->SetByteArrayRegion(a, 0, n, reinterpret_cast<const jbyte*>(in));
}

/// Converts all of `from` into the start of `to`, refusing a shorter `to` with `tooShort`.
template <typename In, typename Out, typename FromArray, typename ToArray, typename Convert>
void convertArray(JNIEnv* env, FromArray from, const char* fromName, ToArray to, const char* toName,
                  const char* tooShort, Convert convert) {
  // In and Out are named by the caller; the array types and the converter are deduced. The checks
  // run in a fixed order: null source, null target, then length.
  const jsize n = lengthOf(env, from, fromName);
  // Only a shorter target is refused. With 3 source and 5 target elements, the first 3 are written
  // and the last 2 keep their values.
  if (lengthOf(env, to, toName) < n) raiseIllegalArgument(tooShort);
  // Input and output go through native buffers of their own, so the target array is not touched
  // until the whole conversion is done. A length of 0 passes through with empty buffers.
  std::vector<In> input(static_cast<std::size_t>(n));
  std::vector<Out> output(static_cast<std::size_t>(n));
  readRegion(env, from, n, input.data());
  // Must come before the conversion: after a failed read the input buffer would hold only its
  // initial zeros.
  throwIfPending(env);
  convert(input.data(), output.data(), static_cast<std::uint32_t>(n));
  writeRegion(env, to, n, output.data());
  throwIfPending(env);
}

// The reference points into the record of the Java buffer object and is meant for use within the
// call only.
orvane::AudioBuffer<float>& viewOf(JNIEnv* env, jobject buffer) {
  return getCppObject<OZJNIAudioBuffer>(env, buffer, "buffer must not be null.").view;
}

}  // namespace

extern "C" {

// ---- FloatToShortInt ----

JNIEXPORT jshort JNICALL Java_com_quorlan_orvane_sdk_conversion_FloatToShortInt_convertSample(JNIEnv*, jclass,
                                                                                             jfloat sample) {
  // No guarded here: the single-sample natives touch no Java object and never use env.
  return conversion::floatToShortInt(sample);
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_conversion_FloatToShortInt_convertArray(JNIEnv* env, jclass,
                                                                                          jfloatArray floats,
                                                                                          jshortArray shorts) {
  guarded(env, [&] {
    // The conversion is wrapped in a lambda because floatToShortInt is overloaded for one sample
    // and for arrays, and a bare overloaded name could not be deduced as the template's Convert
    // argument.
    convertArray<float, short>(env, floats, "floats", shorts, "shorts", "ShortArray has smaller length than FloatArray",
                               [](const float* in, short* out, std::uint32_t n) {
                                 conversion::floatToShortInt(in, out, n);
                               });
  });
}

// ---- ShortIntToFloat ----

JNIEXPORT jfloat JNICALL Java_com_quorlan_orvane_sdk_conversion_ShortIntToFloat_convertSample(JNIEnv*, jclass,
                                                                                             jshort sample) {
  // Scales by the largest positive short: 32767 gives exactly 1.0 and 0 gives 0.0, while -32768
  // gives about -1.00003, so the result can lie slightly below -1.
  return static_cast<float>(sample) / 32767.0f;
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_conversion_ShortIntToFloat_convertArray(JNIEnv* env, jclass,
                                                                                          jshortArray shorts,
                                                                                          jfloatArray floats) {
  guarded(env, [&] {
    convertArray<short, float>(env, shorts, "shorts", floats, "floats", "FloatArray has smaller length than ShortArray",
                               [](const short* in, float* out, std::uint32_t n) {
                                 conversion::shortIntToFloat(in, out, n);
                               });
  });
}

// ---- LinearToULaw ----

JNIEXPORT jbyte JNICALL Java_com_quorlan_orvane_sdk_conversion_LinearToULaw_convertShort(JNIEnv*, jclass,
                                                                                        jshort sample) {
  // The code is unsigned and jbyte is signed, so codes from 128 up appear negative in Java: 255
  // becomes -1. The bits are unchanged, and convertToShort reverses the cast.
  return static_cast<jbyte>(conversion::linearToULaw(sample));
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_conversion_LinearToULaw_convertShortArray(JNIEnv* env, jclass,
                                                                                            jshortArray shorts,
                                                                                            jbyteArray bytes) {
  guarded(env, [&] {
    convertArray<short, unsigned char>(env, shorts, "shorts", bytes, "bytes",
                                       "ByteArray has smaller length than ShortArray",
                                       [](const short* in, unsigned char* out, std::uint32_t n) {
                                         conversion::linearToULaw(in, out, n);
                                       });
  });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_conversion_LinearToULaw_convertAudioBuffer(JNIEnv* env, jclass,
                                                                                             jobject buffer,
                                                                                             jbyteArray bytes,
                                                                                             jint count) {
  guarded(env, [&] {
    // The buffer is checked first, then the array, then the count; convertToAudioBuffer checks its
    // array before its buffer. The order decides which error is seen when several arguments are
    // bad.
    const orvane::AudioBuffer<float>& view = viewOf(env, buffer);
    const jsize byteLength = lengthOf(env, bytes, "bytes");
    checkCount(count);
    // A signed 64-bit value keeps the comparisons with count and the array length signed and free
    // of wrapping.
    std::int64_t n = view.getNumberOfFrames();
    // With 480 frames, a count of -1 gives n = 480, a count of 160 takes the first 160 frames, and
    // a count of 500 is refused.
    if (count != -1) {
      if (n < count) raiseIllegalArgument("AudioBuffer size is too small.");
      n = count;
    }
    // The array is measured against n and not against the buffer: 200 bytes are enough for 160
    // frames of a 480-frame buffer, but not when count is -1.
    if (byteLength < n) raiseIllegalArgument("ByteArray size is too small.");
    std::vector<unsigned char> encoded(static_cast<std::size_t>(n));
    // Reads channel 0 only; further channels of the buffer are ignored.
    conversion::linearToULaw(view.getReadPointer(0), encoded.data(), static_cast<std::uint32_t>(n));
    // Narrowing n is lossless, because it was just shown not to exceed the array length. Bytes
    // after the first n keep their old values.
    writeRegion(env, bytes, static_cast<jsize>(n), encoded.data());
    throwIfPending(env);
  });
}

// ---- ULawToLinear ----

JNIEXPORT jshort JNICALL Java_com_quorlan_orvane_sdk_conversion_ULawToLinear_convertToShort(JNIEnv*, jclass,
                                                                                           jbyte sample) {
  // The cast to unsigned char comes first so that a Java byte of -1 is looked at as code 255 and
  // not as a negative number.
  return conversion::ulawToLinear(static_cast<unsigned char>(sample));
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_conversion_ULawToLinear_convertToShortArray(JNIEnv* env, jclass,
                                                                                              jbyteArray bytes,
                                                                                              jshortArray shorts) {
  guarded(env, [&] {
    convertArray<unsigned char, short>(env, bytes, "bytes", shorts, "shorts",
                                       "ShortArray has smaller length than ByteArray",
                                       [](const unsigned char* in, short* out, std::uint32_t n) {
                                         conversion::ulawToLinear(in, out, n);
                                       });
  });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_conversion_ULawToLinear_convertToFloatArray(JNIEnv* env, jclass,
                                                                                              jbyteArray bytes,
                                                                                              jfloatArray floats) {
  guarded(env, [&] {
    // Same source type as convertToShortArray; the float output pointer in the lambda is what
    // selects the conversion to float instead of short.
    convertArray<unsigned char, float>(env, bytes, "bytes", floats, "floats",
                                       "FloatArray has smaller length than ByteArray",
                                       [](const unsigned char* in, float* out, std::uint32_t n) {
                                         conversion::ulawToLinear(in, out, n);
                                       });
  });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_conversion_ULawToLinear_convertToAudioBuffer(JNIEnv* env, jclass,
                                                                                               jbyteArray bytes,
                                                                                               jobject buffer,
                                                                                               jint count) {
  guarded(env, [&] {
    const jsize byteLength = lengthOf(env, bytes, "bytes");
    orvane::AudioBuffer<float>& view = viewOf(env, buffer);
    checkCount(count);
    // Here the array sets the default amount: 160 bytes with a count of -1 give n = 160, even if
    // the buffer has room for 480 frames.
    std::int64_t n = byteLength;
    if (count != -1) {
      if (byteLength < count) raiseIllegalArgument("ByteArray size is too small.");
      n = count;
    }
    // This must hold before the conversion, which writes directly into the buffer's memory and
    // gets no other limit than n.
    if (view.getNumberOfFrames() < n) raiseIllegalArgument("AudioBuffer size is too small.");
    std::vector<unsigned char> encoded(static_cast<std::size_t>(n));
    // Reads just the first n bytes, so a count below the array length leaves the rest unread. This
    // is the last step that can raise, and it comes before the buffer is changed.
    readRegion(env, bytes, static_cast<jsize>(n), encoded.data());
    throwIfPending(env);
    // Writes channel 0 in place, with no output copy as in convertArray. Frames from n on and any
    // other channels keep their contents, and the buffer's frame count is not changed here.
    conversion::ulawToLinear(encoded.data(), view.getWritePointer(0), static_cast<std::uint32_t>(n));
  });
}

}  // extern "C"
