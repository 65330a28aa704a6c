/*
 * Passes each message first to the calling thread's innermost capture, then, unless that thread is
 * silenced or the level is not admitted, to the one process-wide destination. The destination and
 * level are atomics shared by all threads, while captures and silences live in thread-local
 * variables and need no locking. Streamed messages gather their text first and enter the same path
 * when the stream is destroyed. The console destination at the end of that path serialises writers
 * with its own mutex.
 */
#include "Logging/Logger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Schema/SchemaConstants.h"

namespace orvane {

std::atomic<LogDestination*> Logger::destination{nullptr};
std::atomic<LogLevel> Logger::logLevel{LogLevel::info};

std::string logLevelToString(LogLevel level) {
  switch (level) {
    case LogLevel::error: return LOG_LEVEL_ERROR;
    case LogLevel::warning: return LOG_LEVEL_WARNING;
    case LogLevel::info: return LOG_LEVEL_INFO;
    case LogLevel::debug: return LOG_LEVEL_DEBUG;
    case LogLevel::trace: return LOG_LEVEL_TRACE;
    default: return LOG_LEVEL_NONE;
  }
}

LogLevel logLevelFromString(const std::string& text) {
  if (text == LOG_LEVEL_NONE) return LogLevel::none;
  if (text == LOG_LEVEL_ERROR) return LogLevel::error;
  if (text == LOG_LEVEL_WARNING) return LogLevel::warning;
  if (text == LOG_LEVEL_INFO) return LogLevel::info;
  if (text == LOG_LEVEL_DEBUG) return LogLevel::debug;
  if (text == LOG_LEVEL_TRACE) return LogLevel::trace;
  throw std::invalid_argument("Unknown log level: " + text);
}

// The release store pairs with the acquire loads, so a thread that sees the new pointer also sees
// the object it points to fully constructed. A thread that loaded the previous pointer may still
// be calling it after this returns.
void Logger::setLogDestination(LogDestination* newDestination) {
  destination.store(newDestination, std::memory_order_release);
}

LogDestination* Logger::getLogDestination() { return destination.load(std::memory_order_acquire); }

void Logger::setLogLevel(LogLevel level) { logLevel.store(level, std::memory_order_relaxed); }

LogLevel Logger::getLogLevel() { return logLevel.load(std::memory_order_relaxed); }

namespace {

// Head of this thread's chain of captures, linked through `outer`. Each destructor puts back what
// its constructor found, so captures must end in the reverse order of their creation.
thread_local LogCapture* innermostCapture = nullptr;
thread_local bool silenced = false;

}  // namespace

LogSilence::LogSilence() : outer(silenced) { silenced = true; }

LogSilence::~LogSilence() { silenced = outer; }

bool LogSilence::isActive() { return silenced; }

LogCapture::LogCapture(std::string* storage) : storage(storage), outer(innermostCapture) { innermostCapture = this; }

LogCapture::~LogCapture() { innermostCapture = outer; }

// With empty storage of enough capacity, "[Tag] Failed." (13 characters) loses 6 for the tag and
// then its full stop, leaving "Failed".
void LogCapture::offer(LogLevel level, const char* text, std::size_t size) {
  if (level != LogLevel::error && level != LogLevel::warning) return;
  LogCapture* capture = innermostCapture;
  if (capture == nullptr || capture->storage == nullptr || !capture->storage->empty()) return;
  if (size > 0 && text[0] == '[') {
    const char* close = static_cast<const char*>(std::memchr(text, ']', size));
    // The bounds test comes before the look at `close[1]`, since the text may end at the bracket.
    // Without a space after it, the bracketed part stays.
    if (close != nullptr && close + 1 < text + size && close[1] == ' ') {
      size -= static_cast<std::size_t>(close + 2 - text);
      text = close + 2;
    }
  }
  if (size > 0 && text[size - 1] == '.') --size;
  capture->storage->append(text, std::min(size, capture->storage->capacity()));
}

// The capture is offered the line before any filter, so it can take one that is silenced or not
// admitted.
void Logger::logAt(LogLevel level, const std::string& message) {
  LogCapture::offer(level, message.data(), message.size());
  if (LogSilence::isActive()) return;
  LogDestination* target = destination.load(std::memory_order_acquire);
  if (target == nullptr || static_cast<int>(logLevel.load(std::memory_order_relaxed)) < static_cast<int>(level)) {
    return;
  }
  target->log(level, message);
}

void Logger::logAt(LogLevel level, const char* message) {
  LogCapture::offer(level, message, std::strlen(message));
  if (LogSilence::isActive() || !isEnabled(level)) return;
  // Loaded again because the destination may have been removed since `isEnabled` looked.
  LogDestination* target = destination.load(std::memory_order_acquire);
  if (target != nullptr) target->log(level, std::string(message));
}

Logger::LogStream::LogStream(LogLevel streamLevel) : level(streamLevel) {
  // `isEnabled` does not consider silence, so a silenced thread still builds the text, which a
  // capture can then take.
  if (Logger::isEnabled(level)) stream.emplace();
}

Logger::LogStream::LogStream(LogStream&& other) noexcept
    : level(other.level), stream(std::move(other.stream)) {
  // A moved-from optional stays engaged, so it is emptied here to make the source's destructor log
  // nothing.
  other.stream.reset();
}

Logger::LogStream& Logger::LogStream::operator=(LogStream&& other) noexcept {
  if (this != &other) {
    level = other.level;
    stream = std::move(other.stream);
    other.stream.reset();
  }
  return *this;
}

Logger::LogStream::~LogStream() {
  if (!stream) return;
  try {
    const std::string text = stream->str();
    if (text.empty()) return;
    switch (level) {
      case LogLevel::error: Logger::error(text); break;
      case LogLevel::warning: Logger::warning(text); break;
      case LogLevel::info: Logger::info(text); break;
      case LogLevel::debug: Logger::debug(text); break;
      case LogLevel::trace: Logger::trace(text); break;
      default: break;
    }
  } catch (...) {
    // A destructor must not throw; a message that cannot be written is dropped.
  }
}

ConsoleLogDestination* ConsoleLogDestination::getInstance() {
  static ConsoleLogDestination* instance = new ConsoleLogDestination();
  return instance;
}

void ConsoleLogDestination::log(LogLevel level, const std::string& message) {
  const char* prefix = nullptr;
  switch (level) {
    case LogLevel::error: prefix = "[error] "; break;
    case LogLevel::warning: prefix = "[warning] "; break;
    case LogLevel::info: prefix = "[info] "; break;
    case LogLevel::debug: prefix = "[debug] "; break;
    case LogLevel::trace: prefix = "[trace] "; break;
    default: return;
  }
  // Held across all four writes, so the prefix, text and newline of one message stay together.
  std::lock_guard<std::mutex> lock(mutex);
  std::fputs(prefix, stdout);
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace orvane
