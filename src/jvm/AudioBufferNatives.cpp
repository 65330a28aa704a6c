// Natives of AudioData, AudioBuffer, AudioBus and AudioBusList
// (com.quorlan.orvane.sdk.audiograph). See OZJNIRecords.h for who keeps whom
// alive and OZJNI.h for the rules every native follows.
//
// Sizes from Java are checked before anything is allocated or copied: counts
// at least 1 (0 for bus lists), a store no larger than a Java byte array can
// hold in its widest encoding, views inside their store, indices inside their
// view, byte lengths in 64 bits.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Conversion/SampleConversion.h"
#include "OZJNI.h"
#include "OZJNIRecords.h"
#include "com_quorlan_orvane_sdk_audiograph_AudioBuffer.h"
#include "com_quorlan_orvane_sdk_audiograph_AudioBus.h"
#include "com_quorlan_orvane_sdk_audiograph_AudioBusList.h"
#include "com_quorlan_orvane_sdk_audiograph_AudioData.h"

using namespace OZJNI;
using orvane::AudioBuffer;
using orvane::buffer::AudioData;

namespace {

// The class names that getBuffer and getBus pass to wrapBorrowed for their Java results, with
// slashes between packages because JNI looks classes up in that form.
constexpr const char* audioBufferClass = "com/quorlan/orvane/sdk/audiograph/AudioBuffer";
constexpr const char* audioBusClass = "com/quorlan/orvane/sdk/audiograph/AudioBus";

using DataMapping = OZJNIObjectMapping<AudioData<float>>;
using BufferMapping = OZJNIObjectMapping<OZJNIAudioBuffer>;
using BusMapping = OZJNIObjectMapping<OZJNIBusSlot>;
using BusListMapping = OZJNIObjectMapping<OZJNIAudioBusList>;

/// The widest byte form (PCM_FLOAT32) of a store must fit in one Java array.
constexpr std::uint64_t maxStoreSamples = std::numeric_limits<jint>::max() / sizeof(float);

/// Whether a direct buffer holds its floats in the machine's byte order. A
/// FloatBuffer made the default Java way (ByteBuffer.allocateDirect(n)
/// .asFloatBuffer()) is big-endian on every machine.
bool isInNativeOrder(JNIEnv* env, jobject buffer, jclass bufferType) {
  // JNI reports a failed lookup as null with a Java exception already pending, so
  // PendingJavaException is thrown here instead of raising a second exception. The lookups of
  // nativeOrder() and remaining() follow the same pattern.
  const jmethodID order = env->GetMethodID(bufferType, "order", "()Ljava/nio/ByteOrder;");
  if (order == nullptr) throw PendingJavaException{};
  const LocalRef bufferOrder(env, env->CallObjectMethod(buffer, order));
  // Most JNI functions must not be called while a Java exception is pending, so the outcome of
  // order() is checked before the next lookup.
  throwIfPending(env);
  const LocalRef byteOrder = findClass(env, "java/nio/ByteOrder");
  const auto byteOrderType = static_cast<jclass>(byteOrder.get());
  const jmethodID nativeOrder = env->GetStaticMethodID(byteOrderType, "nativeOrder", "()Ljava/nio/ByteOrder;");
  if (nativeOrder == nullptr) throw PendingJavaException{};
  const LocalRef machineOrder(env, env->CallStaticObjectMethod(byteOrderType, nativeOrder));
  throwIfPending(env);
  // ByteOrder has just two constants, BIG_ENDIAN and LITTLE_ENDIAN, so object identity settles the
  // question. IsSameObject is needed because two JNI references to one object can differ as C++
  // pointers.
  return env->IsSameObject(bufferOrder.get(), machineOrder.get()) == JNI_TRUE;
}

/// Copies `count` floats stored in the other byte order, turning each around.
void copySwapped(float* to, const float* from, std::uint32_t count) {
  // The swap works on integer bits, so no value is handled as a float until its bytes are in the
  // right order. On a little-endian machine 1.0f from a big-endian buffer reads as 0x0000803F and
  // becomes 0x3F800000. memcpy moves the bits because reading a float through an integer pointer
  // would break the aliasing rules.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, from + i, sizeof bits);
    bits = __builtin_bswap32(bits);
    std::memcpy(to + i, &bits, sizeof bits);
  }
}

// Zero passes, so an empty copy and a sample rate of 0 are accepted. Callers may convert the value
// to unsigned afterwards, where -1 would turn into 4294967295, so this check has to come first.
void requireNotNegative(jint value, const char* name) {
  if (value < 0) raiseIllegalArgument(std::string(name) + " must not be negative.");
}

// Zero is refused as well. Stores and views are sized through this check, so they have at least
// one channel and one frame, and channel 0 can be addressed without testing for an empty view.
void requirePositive(jint value, const char* name) {
  if (value <= 0) raiseIllegalArgument(std::string(name) + " must be positive.");
}

// The reference points into the native object bound to `self`, so it is meant for the current call
// and is looked up anew by the next one.
AudioBuffer<float>& viewOf(JNIEnv* env, jobject self) { return getCppObject<OZJNIAudioBuffer>(env, self).view; }

// Widening the first factor makes the whole product 64-bit: 65536 frames x 65536 channels gives
// 4294967296, where 32-bit unsigned arithmetic would give 0.
std::uint64_t sampleCount(const AudioBuffer<float>& view) {
  return static_cast<std::uint64_t>(view.getNumberOfFrames()) * view.getNumberOfChannels();
}

/// The byte forms address all frames x channels samples as runs of
/// contiguous floats: the interleaved block, or each channel of a planar
/// view in turn (so a planar view narrower than its store reads and writes
/// its own samples, not the store's next channel).
template <typename F>
void forEachRun(AudioBuffer<float>& view, F&& run) {
  // A single channel is laid out the same way planar or interleaved, so both cases need one run
  // over the whole view. `run` receives a sample pointer, a count and the run's offset within the
  // byte form, the last two in samples and not in bytes.
  if (view.getIsInterleaved() || view.getNumberOfChannels() == 1) {
    run(view.getWritePointer(0), sampleCount(view), std::uint64_t{0});
    return;
  }
  const std::uint64_t frames = view.getNumberOfFrames();
  // A planar view of 2 channels and 480 frames gives the runs (480, offset 0) and (480, offset
  // 480), so the byte form holds the channels one after another. Offsets advance by the view's
  // frame count even when the store's channels are longer.
  for (std::uint32_t c = 0; c < view.getNumberOfChannels(); ++c) run(view.getWritePointer(c), frames, c * frames);
}

// `other` is a plain result and no failure, because the callers treat it differently:
// nativeGetByteArray answers with null, nativeCopyFromByteArray raises an
// UnsupportedOperationException.
enum class Encoding { int16, float32, other };

Encoding encodingFromName(const std::string& name) {
  if (name == "PCM_INT16") return Encoding::int16;
  if (name == "PCM_FLOAT32") return Encoding::float32;
  return Encoding::other;
}

// The message is the condition that did not hold: channel 2 of a two-channel view gives "channel <
// getNumberOfChannels()". The limits are those of the view at this moment, not of its store, so
// frames cut off by setNumberOfFrames are refused even though the store still has them.
void checkIndex(const AudioBuffer<float>& view, jint channel, jint frame) {
  if (channel < 0 || static_cast<std::uint32_t>(channel) >= view.getNumberOfChannels())
    raiseIllegalArgument("channel < getNumberOfChannels()");
  if (frame < 0 || static_cast<std::uint32_t>(frame) >= view.getNumberOfFrames())
    raiseIllegalArgument("frame < getNumberOfFrames()");
}

/// A new Java object of `classPath` bound to a borrowed native object.
template <typename T>
jobject wrapBorrowed(JNIEnv* env, const char* classPath, T* native, std::shared_ptr<const void> owner) {
  // The LocalRef holds the new Java object while the native pointer is being stored, so a failure
  // there does not leak the reference; release() then hands it to the caller. `owner` travels with
  // the raw pointer because the pointer alone would not keep its object alive.
  LocalRef object = newObject(env, classPath);
  storeNativePtrInJavaObject(env, object.get(), native, std::move(owner));
  return object.release();
}

}  // namespace

extern "C" {

// ---- AudioData ----

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioData_init(JNIEnv* env, jobject self,
                                                                            jint numberOfChannels,
                                                                            jint numberOfFrames) {
  // The body runs inside guarded because the checks report failures by throwing, and a C++
  // exception must not unwind into the JVM.
  guarded(env, [&] {
    // The init natives make this check first, before they look at their arguments or allocate
    // anything.
    requireUnbound(env, self);
    requirePositive(numberOfChannels, "numberOfChannels");
    requirePositive(numberOfFrames, "numberOfFrames");
    // Both factors are positive by now, so the casts keep their values and the product fits in 64
    // bits. The limit is 2147483647 / 4 = 536870911 samples: 2 channels of 268435455 frames pass,
    // 2 channels of 268435456 frames are refused.
    if (static_cast<std::uint64_t>(numberOfChannels) * static_cast<std::uint64_t>(numberOfFrames) > maxStoreSamples)
      raiseIllegalArgument("AudioData is too large: its samples must fit in a Java byte array.");
    // The store is held by a shared_ptr because every AudioBuffer created on it takes a share of
    // its own.
    storeNativeSharedPtrInJavaObject(env, self, std::make_shared<AudioData<float>>(numberOfChannels, numberOfFrames));
  });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioData_close(JNIEnv* env, jobject self) {
  guarded(env, [&] { disposeNative<DataMapping>(env, self); });
}

// ---- AudioBuffer ----

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBuffer_init(JNIEnv* env, jobject self,
                                                                              jint numberOfChannels,
                                                                              jint numberOfFrames,
                                                                              jboolean isInterleaved,
                                                                              jint sampleRate, jobject audioData) {
  guarded(env, [&] {
    requireUnbound(env, self);
    // This takes a share of the store and not just a reference, since the new buffer goes on using
    // the samples after this call.
    std::shared_ptr<AudioData<float>> data = shareCppObject<AudioData<float>>(env, audioData, "audioData must not be null.");
    requirePositive(numberOfChannels, "numberOfChannels");
    requirePositive(numberOfFrames, "numberOfFrames");
    requireNotNegative(sampleRate, "sampleRate");
    // Channels and frames are compared one by one, not as a total: a store of 2 x 512 accepts a
    // view of 1 x 256 but refuses 1 x 1024, although that has no more samples than the store. The
    // view may be smaller than the store in either direction.
    if (static_cast<std::uint32_t>(numberOfChannels) > data->getMaxNumberOfChannels() ||
        static_cast<std::uint32_t>(numberOfFrames) > data->getMaxNumberOfFrames())
      raiseIllegalArgument("AudioBuffer does not fit its AudioData.");
    // `data` is moved into the new buffer and is empty afterwards, so the size checks that read it
    // have to stay above.
    storeNativeSharedPtrInJavaObject(
        env, self,
        std::make_shared<OZJNIAudioBuffer>(std::move(data), numberOfChannels, numberOfFrames, isInterleaved == JNI_TRUE,
                                           sampleRate));
  });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBuffer_close(JNIEnv* env, jobject self) {
  guarded(env, [&] { disposeNative<BufferMapping>(env, self); });
}

JNIEXPORT jfloat JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBuffer_getSample(JNIEnv* env, jobject self,
                                                                                     jint channel, jint frame) {
  return guarded(env, [&] {
    const AudioBuffer<float>& view = viewOf(env, self);
    // The indices arrive signed from Java and are converted on the way into the view, so the range
    // check has to precede the access. setSample follows the same order.
    checkIndex(view, channel, frame);
    return view.getSample(channel, frame);
  });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBuffer_setSample(JNIEnv* env, jobject self,
                                                                                   jint channel, jint frame,
                                                                                   jfloat value) {
  guarded(env, [&] {
    AudioBuffer<float>& view = viewOf(env, self);
    checkIndex(view, channel, frame);
    view.setSample(channel, frame, value);
  });
}

JNIEXPORT jint JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBuffer_copyFromFloatBuffer(JNIEnv* env,
                                                                                             jobject self,
                                                                                             jobject buffer,
                                                                                             jint numberOfSamples) {
  return guarded(env, [&]() -> jint {
    AudioBuffer<float>& view = viewOf(env, self);
    if (buffer == nullptr) raiseIllegalArgument("buffer must not be null.");
    requireNotNegative(numberOfSamples, "numberOfSamples");
    // JNI returns null here for a buffer on the Java heap, whose storage has no fixed native
    // address.
    const auto* address = static_cast<const float*>(env->GetDirectBufferAddress(buffer));
    if (address == nullptr) raiseIllegalArgument("FloatBuffer is not direct");
    // The capacity is counted in elements, here floats, so it compares directly with a sample
    // count. JNI gives -1 when it cannot tell the capacity, and that is refused too, since
    // numberOfSamples is at least 0.
    if (env->GetDirectBufferCapacity(buffer) < numberOfSamples)
      raiseIllegalArgument("FloatBuffer has smaller capacity than requested number of samples to copy");
    LocalRef type(env, env->GetObjectClass(buffer));
    // remaining() is the limit minus the position and can be lower than the capacity. A buffer of
    // 1024 floats flipped after 256 were written has 256 remaining, so a request for 512 passes
    // the capacity check and is refused by this one.
    const jmethodID remaining = env->GetMethodID(static_cast<jclass>(type.get()), "remaining", "()I");
    if (remaining == nullptr) throw PendingJavaException{};
    const jint remainingItems = env->CallIntMethod(buffer, remaining);
    // The returned number means nothing if the Java call threw, so this check comes before it is
    // compared.
    throwIfPending(env);
    if (remainingItems < numberOfSamples)
      raiseIllegalArgument("FloatBuffer has less remaining items than requested number of samples to copy");
    // A request beyond the view's frame count is shortened, not refused: 1024 samples into a view
    // of 480 frames copies 480. The return value tells the caller how many were taken.
    const std::uint32_t count = std::min<std::uint32_t>(view.getNumberOfFrames(), numberOfSamples);
    // Read in the buffer's own byte order, so that a big-endian buffer does
    // not arrive as noise.
    if (isInNativeOrder(env, buffer, static_cast<jclass>(type.get())))
      std::memcpy(view.getWritePointer(0), address, count * sizeof(float));
    else
      copySwapped(view.getWritePointer(0), address, count);
    return static_cast<jint>(count);
  });
}

JNIEXPORT jint JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBuffer_copyFromFloatArray(JNIEnv* env, jobject self,
                                                                                            jfloatArray array,
                                                                                            jint numberOfSamples) {
  return guarded(env, [&]() -> jint {
    AudioBuffer<float>& view = viewOf(env, self);
    // JNI does not accept a null array in GetArrayLength, so null has to be ruled out first.
    if (array == nullptr) raiseIllegalArgument("array must not be null.");
    requireNotNegative(numberOfSamples, "numberOfSamples");
    if (env->GetArrayLength(array) < numberOfSamples)
      raiseIllegalArgument("FloatArray has smaller length than requested number of samples to copy");
    const std::uint32_t count = std::min<std::uint32_t>(view.getNumberOfFrames(), numberOfSamples);
    // JNI copies straight into the view's storage without an intermediate buffer. Elements of a
    // Java float array are already in the machine's byte order, so no swap is needed as it is for
    // a FloatBuffer.
    env->GetFloatArrayRegion(array, 0, static_cast<jsize>(count), view.getWritePointer(0));
    throwIfPending(env);
    return static_cast<jint>(count);
  });
}

JNIEXPORT jint JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBuffer_getNumberOfChannels(JNIEnv* env,
                                                                                             jobject self) {
  return guarded(env, [&] { return static_cast<jint>(viewOf(env, self).getNumberOfChannels()); });
}

JNIEXPORT jint JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBuffer_getNumberOfFrames(JNIEnv* env,
                                                                                           jobject self) {
  return guarded(env, [&] { return static_cast<jint>(viewOf(env, self).getNumberOfFrames()); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBuffer_setNumberOfFrames(JNIEnv* env, jobject self,
                                                                                           jint numberOfFrames) {
  guarded(env, [&] {
    // The whole native buffer is fetched instead of just its view, because the upper limit comes
    // from the store it holds.
    OZJNIAudioBuffer& buffer = getCppObject<OZJNIAudioBuffer>(env, self);
    requirePositive(numberOfFrames, "numberOfFrames");
    // The limit is the store's frame count, not the view's current one. A view on a store of 512
    // frames can therefore shrink to 256 and later grow back to 512.
    if (static_cast<std::uint32_t>(numberOfFrames) > buffer.data->getMaxNumberOfFrames())
      raiseIllegalArgument("numberOfFrames must not exceed the frames of the AudioData.");
    buffer.view.setNumberOfFrames(numberOfFrames);
  });
}

JNIEXPORT jint JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBuffer_getSampleRate(JNIEnv* env, jobject self) {
  return guarded(env, [&] { return static_cast<jint>(viewOf(env, self).getSampleRate()); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBuffer_setSampleRate(JNIEnv* env, jobject self,
                                                                                       jint sampleRate) {
  guarded(env, [&] {
    AudioBuffer<float>& view = viewOf(env, self);
    // 0 is accepted here just as it is when the buffer is created.
    requireNotNegative(sampleRate, "sampleRate");
    view.setSampleRate(sampleRate);
  });
}

JNIEXPORT jboolean JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBuffer_getIsInterleaved(JNIEnv* env,
                                                                                              jobject self) {
  // The return type is spelled out because the two JNI constants would otherwise make the lambda
  // return int.
  return guarded(env, [&]() -> jboolean { return viewOf(env, self).getIsInterleaved() ? JNI_TRUE : JNI_FALSE; });
}

JNIEXPORT jbyteArray JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBuffer_nativeGetByteArray(JNIEnv* env,
                                                                                                  jobject self,
                                                                                                  jstring encoding) {
  return guarded(env, [&]() -> jbyteArray {
    const std::string encodingName = requireCppString(env, encoding, "encoding");
    AudioBuffer<float>& view = viewOf(env, self);
    const Encoding kind = encodingFromName(encodingName);
    // An unknown encoding gives Java a null array with no exception, so the Java side has to test
    // for it.
    if (kind == Encoding::other) return nullptr;
    const std::size_t bytesPerSample = kind == Encoding::int16 ? sizeof(std::int16_t) : sizeof(float);
    // The store bound keeps this within a Java array.
    const std::uint64_t byteCount = sampleCount(view) * bytesPerSample;
    // A view of 2 channels and 480 frames has 960 samples, which makes 1920 bytes as PCM_INT16 and
    // 3840 as PCM_FLOAT32.
    jbyteArray array = env->NewByteArray(static_cast<jsize>(byteCount));
    if (array == nullptr) throw PendingJavaException{};
    // This owns the array reference while the runs below may throw; release() at the end gives it
    // up so that it can be returned to Java.
    LocalRef arrayRef(env, array);
    // Declared outside the lambda so that the runs of a planar view reuse one allocation.
    std::vector<short> shorts;
    // The samples are written in the machine's own byte order in both encodings. Run offsets are
    // turned into bytes here: with 480 frames, channel 1 of a planar view starts at byte 960 in
    // PCM_INT16 and at byte 1920 in PCM_FLOAT32.
    forEachRun(view, [&](float* samples, std::uint64_t count, std::uint64_t offset) {
      if (kind == Encoding::int16) {
        shorts.resize(count);
        orvane::conversion::floatToShortInt(samples, shorts.data(), static_cast<std::uint32_t>(count));
        env->SetByteArrayRegion(array, static_cast<jsize>(offset * bytesPerSample),
                                static_cast<jsize>(count * bytesPerSample), reinterpret_cast<const jbyte*>(shorts.data()));
      } else {
        env->SetByteArrayRegion(array, static_cast<jsize>(offset * bytesPerSample),
                                static_cast<jsize>(count * bytesPerSample), reinterpret_cast<const jbyte*>(samples));
      }
      // Checked after each run, because the next channel would otherwise call JNI with an
      // exception pending.
      throwIfPending(env);
    });
    return static_cast<jbyteArray>(arrayRef.release());
  });
}

JNIEXPORT jint JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBuffer_nativeCopyFromByteArray(
    JNIEnv* env, jobject self, jbyteArray array, jint numberOfBytes, jstring encoding) {
  return guarded(env, [&]() -> jint {
    const std::string encodingName = requireCppString(env, encoding, "encoding");
    AudioBuffer<float>& view = viewOf(env, self);
    if (array == nullptr) raiseIllegalArgument("array must not be null.");
    requireNotNegative(numberOfBytes, "numberOfBytes");
    if (env->GetArrayLength(array) < numberOfBytes)
      raiseIllegalArgument("ByteArray has smaller length than requested number of samples to copy");
    const Encoding kind = encodingFromName(encodingName);
    // Raised before any sample is written, so the view is unchanged when the encoding is unknown.
    if (kind == Encoding::other) raise(unsupportedOperationException, "Unsupported encoding");
    const std::size_t bytesPerSample = kind == Encoding::int16 ? sizeof(std::int16_t) : sizeof(float);
    // The division drops an incomplete last sample: 7 bytes of PCM_INT16 count as 3 samples. Bytes
    // beyond what the view can hold are ignored.
    const std::uint64_t total = std::min<std::uint64_t>(static_cast<std::uint64_t>(numberOfBytes) / bytesPerSample,
                                                        sampleCount(view));
    std::vector<short> shorts;
    forEachRun(view, [&](float* samples, std::uint64_t count, std::uint64_t offset) {
      // forEachRun visits every channel even when the input ends earlier. Without this return,
      // total - offset would wrap around in unsigned arithmetic for a channel that starts past the
      // end.
      if (offset >= total) return;
      // The last run may be partial: 600 samples into a planar view of 2 x 480 fill channel 0 with
      // 480 and put 120 into channel 1. The other 360 samples of channel 1 keep their old values.
      count = std::min(count, total - offset);
      // start + length never exceeds numberOfBytes, because total was derived from it, so both
      // casts to jsize keep their values and the region lies inside the array.
      const auto start = static_cast<jsize>(offset * bytesPerSample);
      const auto length = static_cast<jsize>(count * bytesPerSample);
      if (kind == Encoding::int16) {
        shorts.resize(count);
        env->GetByteArrayRegion(array, start, length, reinterpret_cast<jbyte*>(shorts.data()));
        // The check stands before the conversion so that a failed read does not put the scratch
        // values into the view.
        throwIfPending(env);
        orvane::conversion::shortIntToFloat(shorts.data(), samples, static_cast<std::uint32_t>(count));
      } else {
        env->GetByteArrayRegion(array, start, length, reinterpret_cast<jbyte*>(samples));
        throwIfPending(env);
      }
    });
    // The result counts samples over all channels, not bytes and not frames.
    return static_cast<jint>(total);
  });
}

// ---- AudioBus ----

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBus_init(JNIEnv* env, jobject self, jobject buffer) {
  guarded(env, [&] {
    requireUnbound(env, self);
    std::shared_ptr<OZJNIAudioBuffer> view = shareCppObject<OZJNIAudioBuffer>(env, buffer, "buffer must not be null.");
    auto bus = std::make_shared<OZJNIAudioBus>();
    // The slot gets its buffer before the bus is bound to the Java object, so a bus created this
    // way has one from the start.
    bus->slot.setBuffer(std::move(view));
    // This shared_ptr shares ownership of the whole bus but points at its slot. Buses made here
    // and buses handed out by a list are thus bound under the same type, OZJNIBusSlot, and the
    // other AudioBus natives need not tell them apart.
    storeNativeSharedPtrInJavaObject(env, self, std::shared_ptr<OZJNIBusSlot>(bus, &bus->slot));
  });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBus_close(JNIEnv* env, jobject self) {
  // BusMapping is declared for OZJNIBusSlot, the type that both init and getBus store, and not for
  // OZJNIAudioBus.
  guarded(env, [&] { disposeNative<BusMapping>(env, self); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBus_setBuffer(JNIEnv* env, jobject self,
                                                                                jobject buffer) {
  guarded(env, [&] {
    OZJNIBusSlot& slot = getCppObject<OZJNIBusSlot>(env, self);
    // The argument is resolved before the slot is touched, so a null buffer raises and leaves the
    // previous one in place. For a bus obtained from a list, the slot changed is the one inside
    // the list.
    slot.setBuffer(shareCppObject<OZJNIAudioBuffer>(env, buffer, "buffer must not be null."));
  });
}

JNIEXPORT jobject JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBus_getBuffer(JNIEnv* env, jobject self) {
  return guarded(env, [&]() -> jobject {
    const OZJNIBusSlot& slot = getCppObject<OZJNIBusSlot>(env, self);
    // Each call creates a new Java object for the same native buffer, so two results are equal in
    // content but not in Java identity. The slot's shared_ptr goes along as owner, which keeps the
    // buffer alive even if setBuffer later puts another one in the slot.
    return wrapBorrowed(env, audioBufferClass, slot.buffer.get(), slot.buffer);
  });
}

// ---- AudioBusList ----

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBusList_initWithNumberOfBuses(JNIEnv* env,
                                                                                                jobject self,
                                                                                                jint count) {
  guarded(env, [&] {
    requireUnbound(env, self);
    // An empty list is allowed, and maxBusCount itself is still accepted. The sign is tested
    // first, so the cast to unsigned keeps the value.
    if (count < 0 || static_cast<unsigned>(count) > orvane::AudioGraph::maxBusCount)
      raiseIllegalArgument("numberOfBuses must be between 0 and " + std::to_string(orvane::AudioGraph::maxBusCount) +
                           ".");
    storeNativeSharedPtrInJavaObject(env, self, std::make_shared<OZJNIAudioBusList>(static_cast<unsigned>(count)));
  });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBusList_initWithAudioBus(JNIEnv* env, jobject self,
                                                                                           jobject bus) {
  guarded(env, [&] {
    requireUnbound(env, self);
    // The bus comes from the caller and may be null, hence the message of its own.
    const OZJNIBusSlot& slot = getCppObject<OZJNIBusSlot>(env, bus, "bus must not be null.");
    storeNativeSharedPtrInJavaObject(env, self, std::make_shared<OZJNIAudioBusList>(slot));
  });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBusList_close(JNIEnv* env, jobject self) {
  guarded(env, [&] { disposeNative<BusListMapping>(env, self); });
}

JNIEXPORT jint JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBusList_getNumberOfBuses(JNIEnv* env,
                                                                                           jobject self) {
  return guarded(env, [&] { return static_cast<jint>(getCppObject<OZJNIAudioBusList>(env, self).slots.size()); });
}

JNIEXPORT jobject JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioBusList_getBus(JNIEnv* env, jobject self,
                                                                                    jint index) {
  return guarded(env, [&]() -> jobject {
    // A share is taken instead of a plain reference because the returned bus needs the list as its
    // owner.
    std::shared_ptr<OZJNIAudioBusList> list = shareCppObject<OZJNIAudioBusList>(env, self);
    // A negative index is refused before the cast, which would turn -1 into 4294967295.
    if (index < 0) raiseIllegalArgument("busIndex < getNumberOfBuses()");
    list->list.getBus(static_cast<unsigned>(index));  // refuses an index beyond the list
    // The bus points at the list's own slot and not at a copy, so setBuffer on it reaches the
    // list. Its address depends on the list staying alive, which is why the list is passed as
    // owner.
    return wrapBorrowed(env, audioBusClass, &list->slots[static_cast<std::size_t>(index)], list);
  });
}

}  // extern "C"
