/*
 * Formats LAME's printf-style messages, strips trailing line breaks and logs what remains at debug
 * level.
 */
#include "Codecs/LameLog.h"

#include <cstdio>
#include <string>

#include "Logging/Logger.h"

namespace orvane {

void logLameMessage(const char* format, va_list arguments) {
  if (!Logger::isEnabled(LogLevel::debug)) return;
  char text[1024];
  // Longer messages are cut to 1023 characters, since the terminator takes one.
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  if (length <= 0) return;
  std::string message(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  if (!message.empty()) Logger::debug("[LAME] " + message);
}

}  // namespace orvane
