#pragma once
// What the resampled source and sink nodes share: reading their
// configuration (the internal rate and the hosted node), the negotiation of
// their bus, the converter between the graph's rate and the hosted node's
// own, the ring that absorbs the difference between block durations, the
// stores, and the hand-over of the internal sample rate.
//
// Capacity. The ring and the stores hold 48000 samples (frames x channels).
// A block of n frames and c channels, converted at the ratio r = (rate
// converted to) / (rate converted from), gives at most ceil(n x r) + 1 frames;
// the ring holds fewer than n x c samples before a conversion. So a format is
// accepted only when n x c + (ceil(n x r) + 1) x c <= 48000: then every
// converted block fits the ring, the converter always uses all its input and
// its own queue never grows (a smaller bound would let it grow until it
// refused input on the audio thread).
//
// Internal rate hand-over. setInternalSampleRate stores the requested rate
// (control side). The processing thread takes it over at the next
// negotiation or block: a changed rate resets the converter and empties the
// ring before the hosted node is negotiated again at the new rate.
//
// Changes: the hosted node's changes (Node::getChanges) are passed on to the
// hosting node's, so a graph that waits behind a hosted pipe source hears of
// its pipe; a hosted node replaced or a rate requested is a change of the
// hosting node. A refusal of the hosted node is the host's: the host's
// refusal waits outside the graph exactly where the hosted node's does.
//
// Threads: construction, the requested rate and the running flag on the
// control side (the running flag is also cleared where the graph stops);
// everything else on the processing thread, which alone owns the converter,
// the ring and the stores.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioData.h"
#include "AudioGraph/AudioBusFormat/AudioBusFormat.h"
#include "AudioGraph/GraphChanges.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "AudioGraph/Nodes/Node.h"
#include "DSP/Resampler/Resampler.h"
#include "Logging/Logger.h"
#include "Object/OrvaneObject.h"
#include "Object/OrvaneObjectFactory.h"
#include "RingBuffer.h"
#include "Values/OZAnyMap.h"

namespace orvane {

/// The texts one hosting node class logs.
struct HostTexts {
  const char* couldNotCreate;     ///< "[ResampledSourceNode] Could not create node: "
  const char* notOfKind;          ///< "[ResampledSourceNode] The node is not a SingleBusAudioSourceNode."
  const char* unknownParameter;   ///< "[ResampledSourceNode] Unknown parameter: "
  const char* innerNotSet;        ///< "[ResampledSourceNode] SourceNode was not set."
  const char* rateNotSet;         ///< "[ResampledSourceNode] Internal sample rate was not set."
  const char* ratioNotSupported;  ///< "[ResampledSourceNode] Sample rate ratio is not supported."
  const char* cannotReplace;      ///< refusal of a new hosted node while the graph runs
  const char* tag;                ///< "ResampledSourceNode": names the node in the reasons it gives
};

/// Which way a host converts: a source's hosted node produces at the
/// internal rate, a sink's consumes at it.
enum class HostedSide { source, sink };

class ResamplingHost {
 public:
  /// Samples (frames x channels) the ring and each store hold.
  static constexpr std::uint32_t capacitySamples = 48000;
  static constexpr std::uint32_t maxNumberOfChannels = 2;

  /// Allocates the converter, the ring and two stores of 2 x 48000 samples.
  /// The texts must outlive the host.
  ResamplingHost(HostedSide side, const HostTexts& texts);
  ~ResamplingHost();

  ResamplingHost(const ResamplingHost&) = delete;
  ResamplingHost& operator=(const ResamplingHost&) = delete;

  /// Control side.
  std::uint32_t getRequestedSampleRate() const { return requestedRate.load(); }
  void requestSampleRate(std::uint32_t rate) { requestedRate.store(rate); }

  /// Control side, at construction: reads the configuration in key order.
  /// "sampleRate" becomes the requested rate; "node" is created through the
  /// object factory with `self` as parent and kept in `owned` when it is an
  /// Inner (otherwise it is destroyed again, which takes it out of the object
  /// store). Every failure is logged and construction goes on.
  template <typename Inner>
  void readConfiguration(const OZAnyMap& config, OrvaneObject* self, std::unique_ptr<Inner>& owned);

  /// Control side: `node` becomes the hosted node (borrowed); an owned one
  /// that it replaces is destroyed. Refused (false, logged) while running.
  /// The new node's changes are passed on to `hostChanges` (the hosting
  /// node's) instead of the old one's, and a change is noted there.
  template <typename Inner>
  bool replaceInner(Inner*& current, std::unique_ptr<Inner>& owned, Inner* node, GraphChanges& hostChanges);

  /// Control side: the changes of `inner` (none for null) are passed on to
  /// `hostChanges` instead of those of the node linked before, which may be
  /// gone already.
  void linkInner(Node* inner, GraphChanges& hostChanges);

  /// Processing thread, after a refused negotiation: the hosted node refused
  /// its format and says its refusal waits outside the graph.
  template <typename Inner>
  bool hostedRefusalWaits(const Inner* inner) const {
    return innerRefused && inner != nullptr && inner->refusalWaitsOutsideGraph();
  }

  /// Processing thread, the negotiation of the host's bus: takes the
  /// requested rate over, then checks in order a hosted node, an internal
  /// rate, a set format, the channel limit, the ratio and the block length
  /// the ring holds, and lets the hosted node decide on {internal rate,
  /// channels, frames}. Every refusal but that of
  /// an unset format gives its reason (FormatRefusal.h).
  template <typename Inner>
  bool negotiate(const AudioBusFormat& format, Inner* inner);

  /// Processing thread, at the top of a block: a rate requested since the
  /// last negotiation is taken over and the hosted node negotiated again at
  /// it. True when the block can run on the negotiated format.
  template <typename Inner>
  bool prepareBlock(Inner* inner) {
    if (requestedRate.load() != activeRate && negotiated.isSet()) {
      // Within a running block no caller asks for a reason: the lines of a
      // refused rate would only cost the audio thread a lock and text. The
      // block is silent until the next negotiation, which gives the reason.
      LogSilence quiet;
      negotiate(negotiated, inner);
    }
    return accepted;
  }

  /// The buffer has exactly the negotiated shape and rate.
  bool matchesNegotiated(const AudioBuffer<float>& buffer) const;

  /// Processing thread: converter reset, ring emptied.
  void resetStream();

  /// A block of `frames` frames and `channels` channels converted from
  /// fromRate to toRate fits the ring and the stores (see the class comment).
  static bool fitsCapacity(std::uint32_t frames, std::uint32_t channels, std::uint32_t fromRate,
                           std::uint32_t toRate);
  /// The most frames a block of 1 or 2 channels converted from fromRate to
  /// toRate may have to fit (fitsCapacity); 0 where none fits.
  static std::uint32_t maxFramesFitting(std::uint32_t channels, std::uint32_t fromRate, std::uint32_t toRate);

  /// The rate the hosted node runs at now (processing thread).
  std::uint32_t activeRate = 0;
  /// The bus format of the last negotiation that the hosted node accepted.
  AudioBusFormat negotiated;
  /// Between the graph's start and stop: the hosted node stays as it is.
  std::atomic<bool> running{false};

  Resampler converter;
  audio::RingBuffer<float> ring;
  /// Planar block the hosted node works on (2 x 48000).
  buffer::AudioData<float> innerBlock;
  /// Interleaved staging (2 x 48000).
  buffer::AudioData<float> interleaveStore;

 private:
  /// Makes the requested rate the active one; a change resets the stream.
  void takeOverSampleRate();

  const HostedSide side;
  const HostTexts& texts;
  std::atomic<std::uint32_t> requestedRate{0};
  /// The hosted node accepted `negotiated` at `activeRate`.
  bool accepted = false;
  /// The last negotiation was refused by the hosted node itself.
  bool innerRefused = false;
  /// Control side: the hosted node's changes, while linked.
  GraphChanges* innerChanges = nullptr;
};

// ---- Details ----

template <typename Inner>
void ResamplingHost::readConfiguration(const OZAnyMap& config, OrvaneObject* self, std::unique_ptr<Inner>& owned) {
  for (const auto& [key, value] : config) {
    if (key == "sampleRate") {
      requestSampleRate(OZAny::convert<unsigned int>(value));
    } else if (key == "node") {
      Result<OrvaneObject*> created = makeError<OrvaneObject*>("");
      try {
        created = OrvaneObjectFactory::createNode(OZAny::mapView(value), self);  // in place: it may nest
      } catch (const std::exception& e) {
        created = makeError<OrvaneObject*>(e.what());
      }
      if (created.isError()) {
        Logger::error(std::string(texts.couldNotCreate) + created.error());
        continue;
      }
      std::unique_ptr<OrvaneObject> object(created.value());
      auto* inner = dynamic_cast<Inner*>(object.get());
      if (inner == nullptr) {
        Logger::error(texts.notOfKind);
        continue;
      }
      object.release();
      owned.reset(inner);
    } else {
      Logger::error(std::string(texts.unknownParameter) + key);
    }
  }
}

template <typename Inner>
bool ResamplingHost::replaceInner(Inner*& current, std::unique_ptr<Inner>& owned, Inner* node,
                                  GraphChanges& hostChanges) {
  if (running.load()) {
    Logger::error(texts.cannotReplace);
    return false;
  }
  if (node == current) return true;
  if (owned.get() != node) owned.reset();
  current = node;
  accepted = false;
  linkInner(node, hostChanges);
  hostChanges.note();
  return true;
}

template <typename Inner>
bool ResamplingHost::negotiate(const AudioBusFormat& format, Inner* inner) {
  takeOverSampleRate();
  accepted = false;
  innerRefused = false;
  if (inner == nullptr) {
    Logger::error(texts.innerNotSet);
    return false;
  }
  if (activeRate == 0) {
    Logger::error(texts.rateNotSet);
    return false;
  }
  if (!format.isSet()) return false;
  const std::uint32_t fromRate = side == HostedSide::source ? activeRate : format.sampleRate;
  const std::uint32_t toRate = side == HostedSide::source ? format.sampleRate : activeRate;
  if (format.numberOfChannels > maxNumberOfChannels)
    return refusal::refuse(texts.tag, "It carries at most %u channels, not %u",
                           static_cast<unsigned>(maxNumberOfChannels), static_cast<unsigned>(format.numberOfChannels));
  // The ratio before the block length, which it bounds.
  if (!Resampler::isSupportedRatio(fromRate, toRate)) {
    Logger::error(texts.ratioNotSupported);
    return false;
  }
  if (!fitsCapacity(format.numberOfFrames, format.numberOfChannels, fromRate, toRate))
    return refusal::refuse(texts.tag,
                           "It takes blocks of at most %u frames, not %u (%u channel%s, %u Hz outside, %u Hz inside)",
                           static_cast<unsigned>(maxFramesFitting(format.numberOfChannels, fromRate, toRate)),
                           static_cast<unsigned>(format.numberOfFrames), static_cast<unsigned>(format.numberOfChannels),
                           refusal::plural(format.numberOfChannels), static_cast<unsigned>(format.sampleRate),
                           static_cast<unsigned>(activeRate));
  AudioBusFormat innerFormat(activeRate, format.numberOfChannels, format.numberOfFrames);
  if (!inner->setBusFormat(innerFormat)) {
    innerRefused = true;
    return false;
  }
  // Samples queued for another shape or rate cannot continue this stream.
  if (format != negotiated) resetStream();
  negotiated = format;
  accepted = true;
  return true;
}

}  // namespace orvane
