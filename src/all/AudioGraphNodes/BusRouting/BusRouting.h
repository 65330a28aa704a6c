#pragma once
// What the routing nodes share: reading their bus counts, and moving samples
// between buses without ever throwing on the audio thread.
//
// Bus counts come from a node's configuration map and size the node's bus
// lists, so they are bounded before anything is built on them: a count of 0
// (a node that could never negotiate) or above MAX_NUMBER_OF_NODE_BUSES is
// refused at construction.
//
// The sample operations follow the unconnected-bus rule: an output without a
// buffer is never touched, an input without a buffer reads as silence. They
// work on planar and interleaved buffers alike (plain copies go through
// copyBusSamples with ShapeMismatch::clear). Buffers of channel or frame
// counts that do not fit each other never come from a graph (it lends each
// bus a buffer of its negotiated format); a direct caller that passes them
// gets silence rather than an exception on the audio thread.
//
// Threads: readBusCount on the control thread (node construction); everything
// else on the processing thread, without allocating or locking, and without
// logging but for the reason a refused negotiation gives (FormatRefusal.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "AudioGraph/AudioBus/AudioBusList.h"
#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/AudioBusFormat/AudioBusFormatList.h"
#include "Values/OZAnyMap.h"

namespace orvane {

/// The largest bus count a routing node accepts from its configuration.
inline constexpr unsigned MAX_NUMBER_OF_NODE_BUSES = 64;

class BusRouting {
 public:
  /// OZAnyMap::get<unsigned int>(config, key, defaultCount) (so a value of the
  /// wrong type throws that getter's std::invalid_argument). A count of 0 or
  /// above MAX_NUMBER_OF_NODE_BUSES throws std::invalid_argument
  /// "[<className>] <key> must be between 1 and 64, got <count>."
  static unsigned readBusCount(const OZAnyMap& config, const std::string& key, unsigned defaultCount,
                               const std::string& className);

  /// Adds every sample of `from` to the sample at the same place in `to`;
  /// the buffers have the same shape.
  static void addInto(const AudioBuffer<float>& from, AudioBuffer<float>& to);

  /// The negotiation of the mono and stereo bus mergers: N inputs of
  /// `channelsPerInput` channels each merge into one output of
  /// N × channelsPerInput channels.
  /// 1. When some input format is set and the set ones agree (the agreed
  ///    format is then written to every input): it must have channelsPerInput
  ///    channels, else false; the output becomes (its rate, N × channelsPerInput,
  ///    its frames); true.
  /// 2. Otherwise, when the output format is set: it must have
  ///    N × channelsPerInput channels, else false; every input becomes (its
  ///    rate, channelsPerInput, its frames); true.
  /// 3. Otherwise false.
  /// A refusal gives its reason as the node `tag` (FormatRefusal.h).
  static bool mergeBusFormats(const char* tag, AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats,
                              unsigned channelsPerInput);
  /// The input side of a channel converter whose output is set: an unset
  /// input receives `expected`, a set one must equal it (else false, with
  /// the reason as the node `tag`).
  static bool imposeOnInput(const char* tag, AudioBusFormat& input, const AudioBusFormat& expected);
  /// The block of the bus mergers: output channel c carries channel
  /// c % channelsPerInput of input c / channelsPerInput. An input without a
  /// buffer (or with too few channels or another frame count) leaves its
  /// output channels silent, as are output channels beyond the inputs.
  static void mergeBuses(const AudioBusList& inputs, const AudioBus& output, unsigned channelsPerInput);
};

}  // namespace orvane
