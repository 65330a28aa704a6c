// Natives of OrvaneSDK, Logger, PlatformInfoProvider, DuckingCompressor and
// SimpleDuckingCompressor (com.quorlan.orvane.sdk and its logger, platform
// and ducking packages).
//
// What the SDK refuses reaches Java as a RuntimeException with the SDK's
// text: a failed initialisation, and a temporary directory that cannot be
// used ("Could not use temporary directory: <path>"). A temporary directory
// holding a NUL character raises IllegalArgumentException with the text of
// FileSystem/HostPath.h, and nothing changes.

#include "DSP/Ducking/DuckingCompressor.h"
#include "FileSystem/HostPath.h"
#include "Logging/Logger.h"
#include "OZJNI.h"
#include "OZPlatformInfoProvider.h"
#include "SDK/OrvaneSDK.h"
#include "Values/OZAnyMap.h"
#include "com_quorlan_orvane_sdk_OrvaneSDK.h"
#include "com_quorlan_orvane_sdk_ducking_DuckingCompressor.h"
#include "com_quorlan_orvane_sdk_ducking_SimpleDuckingCompressor.h"
#include "com_quorlan_orvane_sdk_logger_Logger.h"
#include "com_quorlan_orvane_sdk_platform_PlatformInfoProvider.h"

using namespace OZJNI;
using orvane::OrvaneSDK;

namespace {

// Turns a failed Result into a C++ exception that carries the SDK's text. Like the two helpers
// below, it may run only inside guarded, since the exception must not leave a native method.
void raiseIfError(const orvane::Result<void>& result) {
  if (result.isError()) raise(runtimeException, result.error());
}

// Raises IllegalArgumentException, whereas a directory the SDK itself turns down gives
// RuntimeException. Java callers can thus tell a malformed argument from an unusable directory.
void refuseNul(const std::string& path) {
  const orvane::Result<void> checked = orvane::filesystem::checkHostPath("temporary directory", path);
  if (checked.isError()) raiseIllegalArgument(checked.error());
}

// Shared by the initialiser and the plain setter, so both apply the same checks in the same order
// and report the same errors.
void setTemporaryDirectory(const std::string& path) {
  refuseNul(path);
  if (!OrvaneSDK::getInstance()->setTemporaryDirectoryPath(path))
    raise(runtimeException, "Could not use temporary directory: " + path);
}

// Common path of the five log levels; each native supplies just the call for its level. A null
// message raises IllegalArgumentException before that call is reached, so nothing is logged.
template <typename Log>
void logMessage(JNIEnv* env, jstring message, Log log) {
  guarded(env, [&] { log(requireCppString(env, message, "message")); });
}

}  // namespace

extern "C" {

// ---- OrvaneSDK ----

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_OrvaneSDK_nativeInitializeJVM(JNIEnv* env, jclass, jstring,
                                                                                jstring,
                                                                                jstring temporaryDirectory) {
  // Of the three Java strings only the temporary directory is read.
  guarded(env, [&] {
    // Null is accepted here and becomes an empty path, unlike in setTemporaryDirectoryPath, which
    // refuses null.
    const std::string path = createCppStringFromJavaString(env, temporaryDirectory);
    refuseNul(path);  // before initialisation creates anything
    // A repeated call skips initialisation but still applies the new directory below. If
    // initialisation fails, the exception leaves before the directory is touched.
    if (!OrvaneSDK::isInitialized()) raiseIfError(OrvaneSDK::getInstance()->initialize(orvane::OZAnyMap()));
    // Runs after initialisation, so when the directory is refused here Java gets an exception
    // although the SDK has already been initialised. A later call then goes straight to this step.
    setTemporaryDirectory(path);
  });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_OrvaneSDK_nativeInitializeWithConfigJVM(JNIEnv* env, jclass,
                                                                                          jstring config) {
  guarded(env, [&] {
    // Built before the check below, so a null config is refused even when the SDK is already
    // initialised.
    const orvane::OZAnyMap map(requireCppString(env, config, "config"));
    // The first initialisation wins: on a later call the new config is read but not applied, and
    // no error is raised.
    if (!OrvaneSDK::isInitialized()) raiseIfError(OrvaneSDK::getInstance()->initialize(map));
  });
}

JNIEXPORT jstring JNICALL Java_com_quorlan_orvane_sdk_OrvaneSDK_getTemporaryDirectoryPath(JNIEnv* env, jclass) {
  // When the work throws, guarded returns a null jstring with the exception pending. The other
  // string getters behave the same way.
  return guarded(env, [&] { return createJavaString(env, OrvaneSDK::getTemporaryDirectoryPath()); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_OrvaneSDK_setTemporaryDirectoryPath(JNIEnv* env, jclass,
                                                                                      jstring path) {
  // The path is converted completely before the SDK is called, so a null or unreadable string
  // leaves the current directory unchanged.
  guarded(env, [&] { setTemporaryDirectory(requireCppString(env, path, "path")); });
}

JNIEXPORT jstring JNICALL Java_com_quorlan_orvane_sdk_OrvaneSDK_getVersionName(JNIEnv* env, jclass) {
  return guarded(env, [&] { return createJavaString(env, OrvaneSDK::getVersionName()); });
}

JNIEXPORT jint JNICALL Java_com_quorlan_orvane_sdk_OrvaneSDK_getBuildNumber(JNIEnv*, jclass) {
  return static_cast<jint>(OrvaneSDK::getBuildNumber());
}

JNIEXPORT jstring JNICALL Java_com_quorlan_orvane_sdk_OrvaneSDK_getBranchName(JNIEnv* env, jclass) {
  return guarded(env, [&] { return createJavaString(env, ORVANE_BUILD_BRANCH); });
}

JNIEXPORT jstring JNICALL Java_com_quorlan_orvane_sdk_OrvaneSDK_getGitCommit(JNIEnv* env, jclass) {
  return guarded(env, [&] { return createJavaString(env, ORVANE_BUILD_COMMIT); });
}

JNIEXPORT jstring JNICALL Java_com_quorlan_orvane_sdk_OrvaneSDK_getBuildDate(JNIEnv* env, jclass) {
  return guarded(env, [&] { return createJavaString(env, ORVANE_BUILD_DATE); });
}

JNIEXPORT jint JNICALL Java_com_quorlan_orvane_sdk_OrvaneSDK_getMaxNumberOfFrames(JNIEnv*, jclass) {
  return static_cast<jint>(OrvaneSDK::getMaxNumberOfFrames());
}

// ---- Logger ----

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_logger_Logger_init(JNIEnv*, jobject) {}

// Init stores no handle, so there is no record to free here. The logging natives take the class,
// not an instance, and work without either call.
JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_logger_Logger_close(JNIEnv*, jobject) {}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_logger_Logger_trace(JNIEnv* env, jclass, jstring message) {
  logMessage(env, message, [](const std::string& text) { orvane::Logger::trace(text); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_logger_Logger_debug(JNIEnv* env, jclass, jstring message) {
  logMessage(env, message, [](const std::string& text) { orvane::Logger::debug(text); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_logger_Logger_info(JNIEnv* env, jclass, jstring message) {
  logMessage(env, message, [](const std::string& text) { orvane::Logger::info(text); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_logger_Logger_warning(JNIEnv* env, jclass, jstring message) {
  logMessage(env, message, [](const std::string& text) { orvane::Logger::warning(text); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_logger_Logger_error(JNIEnv* env, jclass, jstring message) {
  logMessage(env, message, [](const std::string& text) { orvane::Logger::error(text); });
}

// ---- PlatformInfoProvider ----

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_platform_PlatformInfoProvider_nativeInit(JNIEnv* env, jobject self,
                                                                                           jstring, jstring,
                                                                                           jstring temporaryDirectory) {
  guarded(env, [&] {
    // A null directory becomes an empty string; the provider takes over the converted text by move
    // and keeps its own copy for its lifetime.
    std::string path = createCppStringFromJavaString(env, temporaryDirectory);
    // Refuses a second init before a provider is built. attachMapping repeats the check, but only
    // after the object and its record have been allocated.
    requireUnbound(env, self);
    storeNativeSharedPtrInJavaObject(env, self, std::make_shared<OZPlatformInfoProvider>(std::move(path)));
  });
}

// ---- Ducking ----

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_ducking_SimpleDuckingCompressor_init(JNIEnv* env, jobject self) {
  guarded(env, [&] {
    requireUnbound(env, self);
    // The pointer is declared with the base type on purpose: it decides the record type, here
    // OZJNIObjectMapping<DuckingCompressor>, which is the one close casts to. With a pointer to
    // SimpleDuckingCompressor the record would be an unrelated type, and close would refuse it as
    // an object of another kind.
    std::shared_ptr<orvane::DuckingCompressor> compressor = std::make_shared<orvane::SimpleDuckingCompressor>();
    storeNativeSharedPtrInJavaObject(env, self, std::move(compressor));
  });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_ducking_DuckingCompressor_close(JNIEnv* env, jobject self) {
  // The type named here must match the one stored by init. Closing sets the handle to 0 and drops
  // the record's share, which destroys the compressor unless another share is still held. After
  // that, init may bind the same Java object again.
  guarded(env, [&] { disposeNative<OZJNIObjectMapping<orvane::DuckingCompressor>>(env, self); });
}

}  // extern "C"
