#pragma once
// The reasons nodes give when they refuse their formats.
//
// A node that answers setBusFormats (or setBusFormat) false logs why first,
// as one warning line "[<Tag>] <Reason>.". The graph keeps the first such
// line the node logs while it negotiates as the reason of its refusal
// (AudioGraph::getBlockRefusal, through a LogCapture, whatever the logger's
// level and destination), so a host is told why in the answer itself:
//   rec (Orvane.Recorder) refused its input formats [(...)]: It records 3 channels, not 2
//
// Threads: negotiation runs on the processing thread, and a graph whose
// blocks are refused negotiates again on the next block. So a reason is
// printed into a buffer on the stack (cut at kReasonCapacity characters) and
// costs no allocation of ours: the capture appends it to text kept in room
// reserved beforehand, and only a log destination that admits the line
// copies it. Nothing here throws.
//
//   bool MyNode::setBusFormat(AudioBusFormat& format) {
//     if (format.numberOfChannels != 1)
//       return refusal::refuse("MyNode", "It takes 1 channel, not %u", format.numberOfChannels);
//     ...
//   }

#include <cstddef>

#include "AudioGraph/AudioBusFormat/AudioBusFormat.h"
#include "AudioGraph/AudioBusFormat/AudioBusFormatList.h"
#include "Logging/Logger.h"

namespace orvane::refusal {

/// The longest reason line kept, in characters.
constexpr std::size_t kReasonCapacity = 1024;

/// Logs "[<tag>] " followed by the printf-style `format` and a full stop as
/// a warning; false, so that a node can `return refuse(...)`.
bool refuse(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// Logs the printf-style `format` as it is (its tag and full stop included)
/// at `level` (error or warning); false. For a reason whose wording and
/// level are fixed.
bool refuseAt(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// A bus format in the text form of AudioBusFormat::toString, printed on
/// the stack: `FormatText(format).text` lives to the end of the statement.
struct FormatText {
  explicit FormatText(const AudioBusFormat& format);
  char text[96];
};

/// "" for one, "s" for any other count.
inline const char* plural(unsigned count) { return count == 1 ? "" : "s"; }

/// AudioBusFormat::matchBusFormats(input, output), refusing with "Its input
/// and output must have the same format" where both are set and differ.
bool matchInputAndOutput(const char* tag, AudioBusFormat& input, AudioBusFormat& output);

/// AudioBusFormatList::matchBusFormats(inputs, outputs), refusing with "Its
/// <buses> must all have the same format" (buses such as "inputs and
/// output") where set entries differ. Where nothing is set it refuses
/// without a reason: the graph never asks a node before a side is set.
bool matchInputsAndOutputs(const char* tag, const char* buses, AudioBusFormatList& inputs,
                           AudioBusFormatList& outputs);

/// AudioBusFormatList::matchBusFormats(list), refusing with "Its <what>
/// must all have the same format" where set entries differ.
bool matchAll(const char* tag, const char* what, AudioBusFormatList& list);

/// Whether a format has `channels` channels; otherwise refuses with "It
/// takes <channels> channel(s), not <its count>".
bool takesChannels(const char* tag, const AudioBusFormat& format, unsigned channels);

}  // namespace orvane::refusal
