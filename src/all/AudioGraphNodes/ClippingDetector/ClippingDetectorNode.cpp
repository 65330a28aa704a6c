/*
 * Feeds channel 0 of each block to a detector and publishes the verdict as an int in an atomic,
 * which is how it crosses from the processing thread to readers. Negotiation comes first, since it
 * hands the detector the sample rate.
 */
#include "AudioGraphNodes/ClippingDetector/ClippingDetectorNode.h"

#include "AudioGraph/AudioBus/BusSamples.h"
#include "AudioGraph/Nodes/FormatRefusal.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

NodeTypeInfo ClippingDetectorNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "ClippingDetector",
      .displayName = "Clipping Detector",
      .description = "Analyzes the audio and returns whether it was clipping in the last buffer. Accepts mono buffers.",
      .categories = {NODE_CATEGORY_AUDIO_PROCESSING},
      .configuration = {},
      .properties = {},
      .actions = {},
      .events = {},
  };
}

ClippingDetectorNode::ClippingDetectorNode() = default;

bool ClippingDetectorNode::setBusFormat(AudioBusFormat& format) {
  // Refusing first keeps the rate of an unsuitable format from reaching the detector.
  if (!refusal::takesChannels("ClippingDetectorNode", format, 1)) return false;
  detector.setSampleRate(format.sampleRate);
  return true;
}

bool ClippingDetectorNode::consume(AudioBus& bus) {
  const AudioBuffer<float>* buffer = bus.getBuffer();
  if (buffer == nullptr) {
    // Storing here replaces the previous verdict, so an earlier clip is not reported once the bus
    // is disconnected. The detector itself is not run for such a block.
    clipping.store(static_cast<int>(ClippingDetector::noClipping));
    return true;
  }
  // A direct caller may hand an interleaved multichannel block: channel 0
  // is then every n-th sample.
  const ChannelSamples<const float> channel = readChannel(*buffer, 0);
  clipping.store(static_cast<int>(detector.detectClipping(channel.data, buffer->getNumberOfFrames(), channel.stride)));
  return true;
}

}  // namespace orvane
