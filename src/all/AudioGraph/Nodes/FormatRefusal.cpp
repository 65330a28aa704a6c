/*
 * Turns a printf-style reason into one log line on the stack and hands back false, so a node can
 * log and refuse in a single return statement. The tagged form prints its prefix first and the
 * other leaves the whole wording to its caller; both then share one printing step. The format
 * checks run their test first and build a reason only once it has failed, so accepted formats log
 * nothing here. No state is kept between calls.
 */
#include "AudioGraph/Nodes/FormatRefusal.h"

#include <cstdarg>
#include <cstdio>

#include "Logging/Logger.h"

namespace orvane::refusal {

namespace {

/// Prints `format` after `used` characters already in `line`, then a full
/// stop when `fullStop`, and logs the line at `level`. A line too long for
/// the buffer is cut.
void logPrinted(LogLevel level, char (&line)[kReasonCapacity], std::size_t used, bool fullStop, const char* format,
                va_list arguments) {
  const int length = std::vsnprintf(line + used, sizeof line - used, format, arguments);
  if (length < 0) return;
  used += static_cast<std::size_t>(length);
  // vsnprintf returns the untruncated length, so a cut line fails this test and gets no full stop.
  // With 1024 bytes, 1022 characters still leave room for the stop and the terminator; 1023 do
  // not.
  if (fullStop && used + 1 < sizeof line) {
    line[used] = '.';
    line[used + 1] = '\0';
  }
  if (level == LogLevel::error)
    Logger::error(line);
  else
    Logger::warning(line);
}

}  // namespace

bool refuse(const char* tag, const char* format, ...) {
  char line[kReasonCapacity];
  const int length = std::snprintf(line, sizeof line, "[%s] ", tag);
  // A prefix that fills the buffer ends here unlogged; otherwise the size left for the reason,
  // computed by subtraction, would wrap around.
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof line) return false;
  va_list arguments;
  va_start(arguments, format);
  logPrinted(LogLevel::warning, line, static_cast<std::size_t>(length), true, format, arguments);
  va_end(arguments);
  return false;
}

bool refuseAt(LogLevel level, const char* format, ...) {
  char line[kReasonCapacity];
  va_list arguments;
  va_start(arguments, format);
  logPrinted(level, line, 0, false, format, arguments);
  va_end(arguments);
  return false;
}

FormatText::FormatText(const AudioBusFormat& format) {
  // Three ten-digit values make 82 characters, which fits the 96 bytes.
  std::snprintf(text, sizeof text, "(sampleRate: %u, numberOfChannels: %u, numberOfFrames: %u)",
                static_cast<unsigned>(format.sampleRate), static_cast<unsigned>(format.numberOfChannels),
                static_cast<unsigned>(format.numberOfFrames));
}

bool matchInputAndOutput(const char* tag, AudioBusFormat& input, AudioBusFormat& output) {
  if (AudioBusFormat::matchBusFormats(input, output)) return true;
  return refuse(tag, "Its input and output must have the same format");
}

bool matchInputsAndOutputs(const char* tag, const char* buses, AudioBusFormatList& inputs,
                           AudioBusFormatList& outputs) {
  if (AudioBusFormatList::matchBusFormats(inputs, outputs)) return true;
  // With no entry set on either side nothing can differ, so the sentence below would be untrue;
  // one partly set side is enough to log it.
  if (!inputs.isPartlySet() && !outputs.isPartlySet()) return false;
  return refuse(tag, "Its %s must all have the same format", buses);
}

bool matchAll(const char* tag, const char* what, AudioBusFormatList& list) {
  if (AudioBusFormatList::matchBusFormats(list)) return true;
  return refuse(tag, "Its %s must all have the same format", what);
}

bool takesChannels(const char* tag, const AudioBusFormat& format, unsigned channels) {
  if (format.numberOfChannels == channels) return true;
  // The plural follows the wanted count: 1 wanted and 2 given reads "It takes 1 channel, not 2".
  return refuse(tag, "It takes %u channel%s, not %u", channels, plural(channels),
                static_cast<unsigned>(format.numberOfChannels));
}

}  // namespace orvane::refusal
