#pragma once
// Process-wide logging.
//
// One static logger passes messages to one borrowed destination when the
// message's level is admitted by the logger's level. Until a destination is set
// (OrvaneSDK::initialize installs the console one) nothing is logged.
//
// Threads: any thread may log, the audio threads included. The level and the
// destination are atomics set from the control side. A message whose level is
// not admitted costs two atomic loads and builds no text: the `LogStream`
// insertions are skipped and the `const char*` overloads allocate nothing.
// Code on the audio thread that formats a message should still test
// `isEnabled` first, or log only on rare events.

#include <atomic>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

namespace orvane {

enum class LogLevel : int { none = 0, error = 1, warning = 2, info = 3, debug = 4, trace = 5 };

/// "none", "error", "warning", "info", "debug", "trace"; any other value gives "none".
std::string logLevelToString(LogLevel level);
/// Exact, case-sensitive match of the six names; throws std::invalid_argument otherwise.
LogLevel logLevelFromString(const std::string& text);

/// Where admitted messages go. Implementations must accept calls from any thread.
class LogDestination {
 public:
  virtual ~LogDestination() = default;
  virtual void log(LogLevel level, const std::string& message) = 0;
};

class Logger {
 public:
  /// A message being assembled; logged at the stream's level when destroyed.
  /// Typical use is a temporary: `Logger::LogStream(Logger::traceStream) << "x=" << x;`
  /// When the level is not admitted at construction, insertions do nothing.
  class LogStream {
   public:
    explicit LogStream(LogLevel level);
    LogStream(LogStream&& other) noexcept;
    LogStream& operator=(LogStream&& other) noexcept;
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;
    ~LogStream();

    template <typename T>
    LogStream& operator<<(const T& value) {
      if (stream) *stream << value;
      return *this;
    }

   private:
    LogLevel level;
    std::optional<std::ostringstream> stream;
  };

  static constexpr LogLevel errorStream = LogLevel::error;
  static constexpr LogLevel warningStream = LogLevel::warning;
  static constexpr LogLevel infoStream = LogLevel::info;
  static constexpr LogLevel debugStream = LogLevel::debug;
  static constexpr LogLevel traceStream = LogLevel::trace;

  /// The destination is borrowed; null removes it.
  static void setLogDestination(LogDestination* destination);
  static LogDestination* getLogDestination();
  static void setLogLevel(LogLevel level);
  static LogLevel getLogLevel();

  /// True when a message of this level would reach a destination.
  static bool isEnabled(LogLevel level) {
    return level != LogLevel::none && destination.load(std::memory_order_acquire) != nullptr &&
           static_cast<int>(logLevel.load(std::memory_order_relaxed)) >= static_cast<int>(level);
  }

  static void error(const std::string& message) { logAt(LogLevel::error, message); }
  static void warning(const std::string& message) { logAt(LogLevel::warning, message); }
  static void info(const std::string& message) { logAt(LogLevel::info, message); }
  static void debug(const std::string& message) { logAt(LogLevel::debug, message); }
  static void trace(const std::string& message) { logAt(LogLevel::trace, message); }
  // Literal overloads: a dropped message never builds a std::string.
  static void error(const char* message) { logAt(LogLevel::error, message); }
  static void warning(const char* message) { logAt(LogLevel::warning, message); }
  static void info(const char* message) { logAt(LogLevel::info, message); }
  static void debug(const char* message) { logAt(LogLevel::debug, message); }
  static void trace(const char* message) { logAt(LogLevel::trace, message); }

 private:
  static void logAt(LogLevel level, const std::string& message);
  static void logAt(LogLevel level, const char* message);

  static std::atomic<LogDestination*> destination;
  static std::atomic<LogLevel> logLevel;
};

/// Keeps, while it exists, the first warning or error line logged on the
/// thread that made it, whatever the logger's level and destination: a caller
/// learns why a call it made failed from the line the callee logged, for
/// example the reason a node gives for refusing its formats. The line goes
/// into `storage` as a clause: without a leading "[Tag] " and without its
/// final full stop, cut to the storage's capacity, so taking it never
/// allocates. Nothing is taken while `storage` already holds text: the
/// caller clears it, and may fill it first with a reason of its own. An
/// inner capture hides the outer ones until it ends; one made with null
/// storage only hides them (for work whose lines are no caller's reason,
/// such as the nodes of a block that was admitted). Lines assembled with a
/// LogStream whose level is not admitted are never built, so never seen.
///
/// Threads: the thread that made it, which must also end it.
class LogCapture {
 public:
  explicit LogCapture(std::string* storage);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

 private:
  friend class Logger;
  /// Offers a line to the innermost capture of this thread.
  static void offer(LogLevel level, const char* text, std::size_t size);

  std::string* storage;
  LogCapture* outer;
};

/// Keeps, while it exists, the lines logged on the thread that made it from
/// every destination; captures still take them. For a thread that has told
/// the log once about a condition whose lines would otherwise come again on
/// every pass, such as an engine's stream thread whose graph refuses block
/// after block for the reason it logged at the first: a silenced line costs
/// no lock, I/O or text of the logger's own. Silences nest.
///
/// Threads: the thread that made it, which must also end it.
class LogSilence {
 public:
  LogSilence();
  ~LogSilence();
  LogSilence(const LogSilence&) = delete;
  LogSilence& operator=(const LogSilence&) = delete;

 private:
  friend class Logger;
  static bool isActive();

  bool outer;
};

/// Writes each message as one line "[level] message" to standard output.
/// Lines from several threads never interleave.
class ConsoleLogDestination : public LogDestination {
 public:
  /// The shared instance, created on the first call (from initialisation) and never freed.
  static ConsoleLogDestination* getInstance();
  void log(LogLevel level, const std::string& message) override;

 private:
  std::mutex mutex;
};

}  // namespace orvane
