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
  hostChanges.stopTaking(innerChanges);
  innerChanges = inner != nullptr ? &inner->getChanges() : nullptr;
  if (innerChanges != nullptr) innerChanges->passTo(hostChanges);
}

void ResamplingHost::takeOverSampleRate() {
  const std::uint32_t requested = requestedRate.load();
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
  const std::uint64_t converted = (static_cast<std::uint64_t>(frames) * toRate + fromRate - 1) / fromRate + 1;
  return static_cast<std::uint64_t>(frames) * channels + converted * channels <= capacitySamples;
}

}  // namespace orvane
