/*
 * Carries strings, exceptions and object handles between native code and the JVM. Strings pass
 * through a pair of UTF-8/UTF-16 converters that replace malformed input instead of failing.
 * Handle functions look up a long field on the Java object and read, write or clear the record
 * address in it. Failed JNI calls become C++ exceptions, and throwJavaException performs the
 * opposite step when guarded catches one. No state is kept between calls: the field is looked up
 * again for each access.
 */
#include "OZJNI.h"

#include <vector>

namespace OZJNI {

namespace {

constexpr char16_t replacementCharacter = 0xFFFD;

// Appends one code point as one to four bytes. The lead byte takes the top bits and each following
// byte six more: U+20AC gives E2 82 AC. Surrogate values are not checked here, so utf16ToUtf8 must
// pair or replace them first.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

void throwIfPending(JNIEnv* env) {
  if (env->ExceptionCheck()) throw PendingJavaException{};
}

void throwJavaException(JNIEnv* env, const char* className, const std::string& message) {
  // An exception already pending is kept as the first cause, and the lookups below must not run
  // while one is pending.
  if (env->ExceptionCheck()) return;
  // Built with NewString rather than ThrowNew, whose text is modified UTF-8:
  // the message keeps every character of the native text.
  jclass type = env->FindClass(className);
  // A failed FindClass leaves its own exception pending, so Java still sees a failure, though of
  // another type. The null checks below rely on the same behaviour.
  if (type == nullptr) return;
  const jmethodID constructor = env->GetMethodID(type, "<init>", "(Ljava/lang/String;)V");
  if (constructor != nullptr) {
    const std::u16string utf16 = utf8ToUtf16(message);
    jstring text = env->NewString(reinterpret_cast<const jchar*>(utf16.data()), static_cast<jsize>(utf16.size()));
    if (text != nullptr) {
      jobject exception = env->NewObject(type, constructor, text);
      if (exception != nullptr) {
        env->Throw(static_cast<jthrowable>(exception));
        env->DeleteLocalRef(exception);
      }
      env->DeleteLocalRef(text);
    }
  }
  env->DeleteLocalRef(type);
}

jfieldID getHandleField(JNIEnv* env, jobject object) {
  jclass type = env->GetObjectClass(object);
  // Throwing here stops readHandle and writeHandle before they touch the field, because the ID is
  // computed as an argument of their JNI call.
  if (type == nullptr) throw PendingJavaException{};
  const jfieldID field = env->GetFieldID(type, "nativeHandle", "J");
  env->DeleteLocalRef(type);
  if (field == nullptr) throw PendingJavaException{};
  return field;
}

jlong readHandle(JNIEnv* env, jobject object) { return env->GetLongField(object, getHandleField(env, object)); }

void writeHandle(JNIEnv* env, jobject object, jlong value) {
  env->SetLongField(object, getHandleField(env, object), value);
}

void requireUnbound(JNIEnv* env, jobject object) {
  if (object == nullptr) raiseIllegalArgument("Argument must not be null.");
  if (readHandle(env, object) != 0) raise(illegalStateException, alreadyBoundMessage);
}

// The record must not be used after this call. The handle is cleared first because that step needs
// the global reference and can throw; in that case the reference and record are still intact and
// the object stays bound.
void disposeMapping(JNIEnv* env, MappingBase* mapping) {
  if (mapping->globalRef != nullptr) {
    writeHandle(env, mapping->globalRef, 0);
    env->DeleteGlobalRef(mapping->globalRef);
    mapping->globalRef = nullptr;
  }
  delete mapping;
}

std::u16string utf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = bytes[i];
    char32_t c = 0;
    // Stays 0 when the lead byte is a stray continuation byte or F8 and above, which marks the
    // sequence invalid.
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      c = lead, length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      c = lead & 0x1F, length = 2, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      c = lead & 0x0F, length = 3, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      c = lead & 0x07, length = 4, minimum = 0x10000;
    }
    bool valid = length != 0 && i + length <= size;
    for (std::size_t k = 1; valid && k < length; ++k) {
      if (!isContinuation(bytes[i + k])) valid = false;
      else c = (c << 6) | (bytes[i + k] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80, so it is not accepted as
    // NUL.
    if (valid && (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    if (!valid) {
      out += replacementCharacter;
      // Only one byte is skipped, so decoding resumes at the next possible lead. A cut-off E2 82
      // at the end yields two replacement characters.
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += length;
  }
  return out;
}

std::string utf16ToUtf8(const char16_t* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t unit = text[i];
    // The bound on i + 1 is tested before the next unit is read, so a high surrogate at the end
    // falls through to the replacement branch.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      appendUtf8(out, replacementCharacter);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::string createCppStringFromJavaString(JNIEnv* env, jstring text) {
  if (text == nullptr) return {};
  const jsize length = env->GetStringLength(text);
  std::vector<jchar> units(static_cast<std::size_t>(length));
  // Copies the units into our own buffer, so there is nothing to release if the conversion throws.
  env->GetStringRegion(text, 0, length, units.data());
  throwIfPending(env);
  return utf16ToUtf8(reinterpret_cast<const char16_t*>(units.data()), units.size());
}

std::string requireCppString(JNIEnv* env, jstring text, const char* name) {
  if (text == nullptr) raiseIllegalArgument(std::string(name) + " must not be null.");
  return createCppStringFromJavaString(env, text);
}

jstring createJavaString(JNIEnv* env, const std::string& text) {
  const std::u16string utf16 = utf8ToUtf16(text);
  // The length is passed explicitly, so an embedded NUL does not end the string. The caller
  // receives a local reference.
  jstring result = env->NewString(reinterpret_cast<const jchar*>(utf16.data()), static_cast<jsize>(utf16.size()));
  if (result == nullptr) throw PendingJavaException{};
  return result;
}

LocalRef findClass(JNIEnv* env, const char* path) {
  jclass type = env->FindClass(path);
  if (type == nullptr) throw PendingJavaException{};
  // LocalRef cannot be copied; returning it as a temporary builds it directly in the caller, so
  // the reference is deleted once.
  return LocalRef(env, type);
}

LocalRef newObject(JNIEnv* env, const char* classPath) {
  LocalRef type = findClass(env, classPath);
  const jmethodID constructor = env->GetMethodID(static_cast<jclass>(type.get()), "<init>", "()V");
  if (constructor == nullptr) throw PendingJavaException{};
  jobject object = env->NewObject(static_cast<jclass>(type.get()), constructor);
  if (object == nullptr) throw PendingJavaException{};
  return LocalRef(env, object);
}

}  // namespace OZJNI
