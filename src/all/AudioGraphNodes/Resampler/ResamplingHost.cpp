/*
 * Holds the parts of the rate-converting host that do not depend on the hosted node's type; the
 * templates in the header call them. Negotiation first takes over the requested rate, then checks
 * the block against the capacity arithmetic here, and a block that fits can pass through converter
 * and ring. When the rate changes, converter and ring are reset together, so neither keeps samples
 * of the old rate.
 */
#include "AudioGraphNodes/Resampler/ResamplingHost.h"

namespace orvane {

ResamplingHost::ResamplingHost(HostedSide side, const HostTexts& texts)
    : converter(maxNumberOfChannels, capacitySamples),
      ring(capacitySamples),
      innerBlock(maxNumberOfChannels, capacitySamples),
      interleaveStore(maxNumberOfChannels, capacitySamples),
      side(side),
      texts(texts) {}

ResamplingHost::~ResamplingHost() = default;

void ResamplingHost::linkInner(Node* inner, GraphChanges& hostChanges) {
  // The old link is ended while innerChanges still points to it; assigning first would lose the
  // only pointer to it.
  hostChanges.stopTaking(innerChanges);
  innerChanges = inner != nullptr ? &inner->getChanges() : nullptr;
  if (innerChanges != nullptr) innerChanges->passTo(hostChanges);
}

void ResamplingHost::takeOverSampleRate() {
  const std::uint32_t requested = requestedRate.load();
  // Every negotiation comes through here, so an unchanged rate must leave the queued samples
  // alone.
  if (requested == activeRate) return;
  resetStream();
  activeRate = requested;
}

void ResamplingHost::resetStream() {
  converter.reset();
  ring.clear();
}

bool ResamplingHost::matchesNegotiated(const AudioBuffer<float>& buffer) const {
  return buffer.getNumberOfFrames() == negotiated.numberOfFrames &&
         buffer.getNumberOfChannels() == negotiated.numberOfChannels &&
         buffer.getSampleRate() == negotiated.sampleRate;
}

bool ResamplingHost::fitsCapacity(std::uint32_t frames, std::uint32_t channels, std::uint32_t fromRate,
                                  std::uint32_t toRate) {
  if (channels == 0 || channels > maxNumberOfChannels || fromRate == 0) return false;
  // Rounds up, plus one spare frame, in 64 bits because frames x rate can exceed 32: 480 frames
  // from 48000 to 44100 Hz count as 441 + 1 = 442.
  const std::uint64_t converted = (static_cast<std::uint64_t>(frames) * toRate + fromRate - 1) / fromRate + 1;
  return static_cast<std::uint64_t>(frames) * channels + converted * channels <= capacitySamples;
}

std::uint32_t ResamplingHost::maxFramesFitting(std::uint32_t channels, std::uint32_t fromRate, std::uint32_t toRate) {
  if (channels == 0 || channels > maxNumberOfChannels || fromRate == 0) return 0;
  // fitsCapacity grows with the frames: start from the estimate that leaves
  // out the rounding, then step to the last count that fits.
  const std::uint64_t room = capacitySamples / channels;  // frames in and converted frames, the extra one included
  // For 2 channels from 48000 to 16000 Hz, room is 24000 and the estimate 23999 x 48000 / 64000 =
  // 17999, which fits exactly: 17999 + 6001 = 24000.
  std::uint64_t frames = room > 1 ? (room - 1) * fromRate / (static_cast<std::uint64_t>(fromRate) + toRate) : 0;
  while (frames > 0 && !fitsCapacity(static_cast<std::uint32_t>(frames), channels, fromRate, toRate)) --frames;
  while (fitsCapacity(static_cast<std::uint32_t>(frames + 1), channels, fromRate, toRate)) ++frames;
  return static_cast<std::uint32_t>(frames);
}

}  // namespace orvane
