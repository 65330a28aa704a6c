#pragma once
// How a JVM object reaches its native object, and the rules every native
// method of the JVM bindings follows.
//
// Mapping. A Java object that stands for a native object carries one field,
// `private long nativeHandle`, holding the address of an OZJNIObjectMapping
// record (0: never initialised, or closed). The record holds a global
// reference to the Java object (so a bound object is never collected before
// it is closed) and the native object: owned through `sharedPtr`, or borrowed
// through `rawPtr`, in which case `borrowedFrom` keeps a share of whatever
// owns it (a bus keeps the buffer it points at, a node wrapper its graph).
// Closing one Java object therefore never leaves another one dangling.
//
// Each Java class has one record type; a record is read back with a checked
// cast, so a handle of one kind can never be used as another.
//
// Natives. Every native runs its work through `guarded`, which turns what the
// work throws into a pending Java exception and returns a neutral value:
//   JavaException           the named Java exception with its text
//   PendingJavaException    a JNI call already left one pending
//   invalid_argument, out_of_range  IllegalArgumentException
//   bad_alloc               OutOfMemoryError
//   any other exception     RuntimeException with its what() text
// Helpers throw PendingJavaException as soon as a JNI call fails, so nothing
// is ever called with an exception pending (releasing references and array
// elements on the way out is allowed then).
//
// Text crosses the boundary as UTF-16 (GetStringRegion / NewString), converted
// to and from UTF-8 here, so characters beyond the basic plane survive both
// ways; unpaired surrogates and invalid UTF-8 become U+FFFD.
//
// Threads: the caller's Java thread; nothing here locks.

#include <jni.h>

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace OZJNI {

inline constexpr const char* illegalArgumentException = "java/lang/IllegalArgumentException";
inline constexpr const char* illegalStateException = "java/lang/IllegalStateException";
inline constexpr const char* unsupportedOperationException = "java/lang/UnsupportedOperationException";
inline constexpr const char* runtimeException = "java/lang/RuntimeException";
inline constexpr const char* outOfMemoryError = "java/lang/OutOfMemoryError";

inline constexpr const char* notBoundMessage = "Native object is not initialized or already closed.";
inline constexpr const char* alreadyBoundMessage = "Native object is already initialized.";

/// Raises the named Java exception when it reaches `guarded`.
struct JavaException {
  const char* className;
  std::string message;
};

/// A JNI call left a Java exception pending; the native must return at once.
struct PendingJavaException {};

[[noreturn]] inline void raise(const char* className, std::string message) {
  throw JavaException{className, std::move(message)};
}
[[noreturn]] inline void raiseIllegalArgument(std::string message) {
  raise(illegalArgumentException, std::move(message));
}

/// Throws PendingJavaException when a Java exception is pending.
void throwIfPending(JNIEnv* env);
/// Makes `exception` pending in the JVM; the message goes through UTF-16.
void throwJavaException(JNIEnv* env, const char* className, const std::string& message);

// ---- Mapping records ----

struct MappingBase {
  virtual ~MappingBase() = default;
  /// Global reference to the Java object holding this record.
  jobject globalRef = nullptr;
};

template <typename T>
struct OZJNIObjectMapping : MappingBase {
  /// Borrowed native object, or null.
  T* rawPtr = nullptr;
  /// Owned native object, or empty. When both are set the owned one is used.
  std::shared_ptr<T> sharedPtr;
  /// A share of the owner of rawPtr, kept while this record lives.
  std::shared_ptr<const void> borrowedFrom;

  T* get() const { return sharedPtr ? sharedPtr.get() : rawPtr; }
};

/// The "nativeHandle" field ("J") of the object's class.
jfieldID getHandleField(JNIEnv* env, jobject object);
jlong readHandle(JNIEnv* env, jobject object);
void writeHandle(JNIEnv* env, jobject object, jlong value);

/// The record of a Java object, or null when the object is not bound.
/// A null object is refused with IllegalArgumentException `nullMessage`; a
/// record of another kind with IllegalArgumentException too.
template <typename Mapping>
Mapping* getHandle(JNIEnv* env, jobject object, const char* nullMessage = "Argument must not be null.") {
  if (object == nullptr) raiseIllegalArgument(nullMessage);
  const jlong handle = readHandle(env, object);
  if (handle == 0) return nullptr;
  auto* mapping = dynamic_cast<Mapping*>(reinterpret_cast<MappingBase*>(static_cast<std::intptr_t>(handle)));
  if (mapping == nullptr) raiseIllegalArgument("Native object is of another kind.");
  return mapping;
}

/// The native object of a bound Java object; IllegalStateException
/// notBoundMessage for one that is not bound (or borrows null).
template <typename T>
T& getCppObject(JNIEnv* env, jobject object, const char* nullMessage = "Argument must not be null.") {
  auto* mapping = getHandle<OZJNIObjectMapping<T>>(env, object, nullMessage);
  T* native = mapping == nullptr ? nullptr : mapping->get();
  if (native == nullptr) raise(illegalStateException, notBoundMessage);
  return *native;
}

/// A share of the native object of a bound Java object: the owned one, or
/// the borrowed one aliased to the share of its owner. IllegalStateException
/// notBoundMessage as getCppObject.
template <typename T>
std::shared_ptr<T> shareCppObject(JNIEnv* env, jobject object, const char* nullMessage = "Argument must not be null.") {
  auto* mapping = getHandle<OZJNIObjectMapping<T>>(env, object, nullMessage);
  if (mapping != nullptr && mapping->sharedPtr) return mapping->sharedPtr;
  if (mapping == nullptr || mapping->rawPtr == nullptr) raise(illegalStateException, notBoundMessage);
  return std::shared_ptr<T>(mapping->borrowedFrom, mapping->rawPtr);
}

/// IllegalStateException alreadyBoundMessage when the object is bound. Init
/// natives call it before they build anything.
void requireUnbound(JNIEnv* env, jobject object);

/// Gives the record a global reference to the object and writes its address
/// into "nativeHandle". The object must be unbound. Takes ownership of the
/// record (freed again when a JNI call fails).
template <typename Mapping>
Mapping* attachMapping(JNIEnv* env, jobject object, std::unique_ptr<Mapping> mapping);

template <typename T>
OZJNIObjectMapping<T>* storeNativeSharedPtrInJavaObject(JNIEnv* env, jobject object, std::shared_ptr<T> native) {
  auto mapping = std::make_unique<OZJNIObjectMapping<T>>();
  mapping->sharedPtr = std::move(native);
  return attachMapping(env, object, std::move(mapping));
}

template <typename T>
OZJNIObjectMapping<T>* storeNativePtrInJavaObject(JNIEnv* env, jobject object, T* native,
                                                  std::shared_ptr<const void> owner) {
  auto mapping = std::make_unique<OZJNIObjectMapping<T>>();
  mapping->rawPtr = native;
  mapping->borrowedFrom = std::move(owner);
  return attachMapping(env, object, std::move(mapping));
}

/// Writes 0 into the Java object's handle, deletes the global reference and
/// the record (releasing what it owns or shares).
void disposeMapping(JNIEnv* env, MappingBase* mapping);

/// Closes a Java object: nothing for an unbound one (closing twice does
/// nothing); a record of another kind is refused.
template <typename Mapping>
void disposeNative(JNIEnv* env, jobject object) {
  if (object == nullptr) return;
  if (Mapping* mapping = getHandle<Mapping>(env, object)) disposeMapping(env, mapping);
}

// ---- Text ----

/// UTF-8 of a Java string ("" for null).
std::string createCppStringFromJavaString(JNIEnv* env, jstring text);
/// The same, refusing null with IllegalArgumentException "<name> must not be null.".
std::string requireCppString(JNIEnv* env, jstring text, const char* name);
/// A new Java string with the UTF-16 form of the UTF-8 text.
jstring createJavaString(JNIEnv* env, const std::string& text);

std::u16string utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const char16_t* text, std::size_t length);

// ---- Local references ----

/// Deletes a local reference when it goes out of scope.
class LocalRef {
 public:
  LocalRef(JNIEnv* env, jobject ref) : env(env), ref(ref) {}
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
  ~LocalRef() {
    if (ref != nullptr) env->DeleteLocalRef(ref);
  }
  jobject get() const { return ref; }
  /// Hands the reference to the caller (it is then not deleted here).
  jobject release() { return std::exchange(ref, nullptr); }

 private:
  JNIEnv* env;
  jobject ref;
};

/// FindClass that throws PendingJavaException when the class is missing.
LocalRef findClass(JNIEnv* env, const char* path);
/// A new instance made with the class's no-argument constructor.
LocalRef newObject(JNIEnv* env, const char* classPath);

// ---- Guard ----

template <typename F>
auto guarded(JNIEnv* env, F&& work) -> decltype(work()) {
  using R = decltype(work());
  try {
    return work();
  } catch (const PendingJavaException&) {
  } catch (const JavaException& e) {
    throwJavaException(env, e.className, e.message);
  } catch (const std::invalid_argument& e) {
    throwJavaException(env, illegalArgumentException, e.what());
  } catch (const std::out_of_range& e) {
    throwJavaException(env, illegalArgumentException, e.what());
  } catch (const std::bad_alloc&) {
    throwJavaException(env, outOfMemoryError, "Native memory exhausted.");
  } catch (const std::exception& e) {
    throwJavaException(env, runtimeException, e.what());
  } catch (...) {
    throwJavaException(env, runtimeException, "Unknown native error.");
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

// ---- Details ----

template <typename Mapping>
Mapping* attachMapping(JNIEnv* env, jobject object, std::unique_ptr<Mapping> mapping) {
  requireUnbound(env, object);
  mapping->globalRef = env->NewGlobalRef(object);
  if (mapping->globalRef == nullptr) {
    throwIfPending(env);
    throw std::bad_alloc();
  }
  Mapping* record = mapping.get();
  try {
    writeHandle(env, object, static_cast<jlong>(reinterpret_cast<std::intptr_t>(static_cast<MappingBase*>(record))));
  } catch (...) {
    env->DeleteGlobalRef(mapping->globalRef);
    throw;
  }
  mapping.release();
  return record;
}

}  // namespace OZJNI
