/*
 * Feeds each block to the detector and turns changes of its status into events, with the callback
 * following on each enabled block. Property access goes straight to the detector, which holds the
 * settings, while the node keeps the last status and a running frame position. The order inside
 * consume matters: the old status is read before the new one is stored, and the position advances
 * last, so events carry the position at which their block begins.
 */
#include "AudioGraphNodes/VoiceActivityDetector/VoiceActivityDetectorNode.h"

#include "AudioGraphNodes/Common/NodeProperties.h"
#include "Logging/Logger.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kTriggerDuration = "triggerDuration";
const std::string kGainTriggerThreshold = "gainTriggerThreshold";
const std::string kHangoverDuration = "hangoverDuration";
const std::string kStartEvent = "start";
const std::string kEndEvent = "end";

OZAnyMap property(float min, float max, float defaultValue, const std::string& description) {
  return OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_FLOAT},        {PROPERTY_FIELD_READ_ONLY, false},
                  {PROPERTY_FIELD_MIN_VALUE, min},                   {PROPERTY_FIELD_MAX_VALUE, max},
                  {PROPERTY_FIELD_DEFAULT_VALUE, defaultValue},      {PROPERTY_FIELD_DESCRIPTION, description}};
}

}  // namespace

NodeTypeInfo VoiceActivityDetectorNode::getNodeTypeInfo() {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "VAD",
      .displayName = "Voice Activity Detector",
      .description = "Analyzes the incoming audio and checks whether there was any voice activity.",
      .categories = {NODE_CATEGORY_VOICE},
      .configuration = {},
      .properties =
          OZAnyMap{
              {kTriggerDuration,
               property(0.0f, 1.0f, 0.1f,
                        "The duration of the VAD trigger. The time after the first detected voice activity when the "
                        "VAD is still active.")},
              {kGainTriggerThreshold, property(0.0f, 1.0f, 0.5f, "The audio level trigger amount for the VAD.")},
              {kHangoverDuration,
               property(0.0f, 5.0f, 0.2f,
                        "Hangover duration in seconds. The time after the last detected voice activity when the VAD "
                        "is still active.")},
          },
      .actions = {},
      .events = {},
  };
}

// The detector is created before the properties are registered, since their getters and setters
// call straight into it.
VoiceActivityDetectorNode::VoiceActivityDetectorNode() : detector(std::make_unique<VoiceActivityDetector>()) {
  const NodeTypeInfo info = getNodeTypeInfo();
  registerValueProperty<float>(
      *this, kHangoverDuration, info.getProperty(kHangoverDuration), [this] { return getHangoverDuration(); },
      [this](float seconds) { setHangoverDuration(seconds); });
  registerValueProperty<float>(
      *this, kGainTriggerThreshold, info.getProperty(kGainTriggerThreshold),
      [this] { return getGainTriggerThreshold(); }, [this](float threshold) { setGainTriggerThreshold(threshold); });
  registerValueProperty<float>(
      *this, kTriggerDuration, info.getProperty(kTriggerDuration), [this] { return getTriggerDuration(); },
      [this](float seconds) { setTriggerDuration(seconds); });
}

// The delegated constructor has finished by the time the map is read, so the detector exists for
// the setters. If a conversion throws here, the destructor still runs, as the object already
// counts as constructed.
VoiceActivityDetectorNode::VoiceActivityDetectorNode(const OZAnyMap& config) : VoiceActivityDetectorNode() {
  for (const auto& [key, value] : config) {
    if (key == kHangoverDuration)
      setHangoverDuration(OZAny::convert<float>(value));
    else if (key == kTriggerDuration)
      setTriggerDuration(OZAny::convert<float>(value));
    else if (key == kGainTriggerThreshold)
      setGainTriggerThreshold(OZAny::convert<float>(value));
  }
}

VoiceActivityDetectorNode::~VoiceActivityDetectorNode() = default;

void VoiceActivityDetectorNode::setVoiceActivityCallback(const Callback& callback) {
  voiceActivityCallback = callback;
}

bool VoiceActivityDetectorNode::setBusFormat(AudioBusFormat& format) {
  // Kept for blocks without a buffer; a connected block brings its own length.
  negotiatedFormat = format;
  return true;
}

bool VoiceActivityDetectorNode::consume(AudioBus& bus) {
  const AudioBuffer<float>* buffer = bus.getBuffer();
  const std::uint32_t frames = buffer != nullptr ? buffer->getNumberOfFrames() : negotiatedFormat.numberOfFrames;
  // Read once, so the work done, the events and the return value agree even if the control thread
  // switches the flag during the block.
  const bool isEnabled = enabled.load();
  if (isEnabled) {
    const VoiceActivityDetector::Status previous = status.load();
    // An unconnected input still moves the detector forward, by one block with a peak of zero, so
    // activity can come to an end after the source is gone.
    const VoiceActivityDetector::Status current =
        buffer != nullptr ? detector->process(*buffer)
                          : detector->processPeak(0.0f, frames, negotiatedFormat.sampleRate);
    // Stored before the events go out, so a listener that asks getStatus gets the new status.
    status.store(current);
    // A return from hangover to active matches neither branch, so a short pause does not split one
    // activity in two. With 512-frame blocks, activity found in block 11 and over in block 31
    // gives start 5120 and end 15360.
    if (previous == VoiceActivityDetector::inactive && current == VoiceActivityDetector::active) {
      activityStartFrame = frameCounter;
      emitSafely(kStartEvent, startPayload);
    } else if (previous != VoiceActivityDetector::inactive && current == VoiceActivityDetector::inactive) {
      try {
        // The map is built before emitSafely is entered and so lies outside its try block; the
        // outer one here covers it.
        emitSafely(kEndEvent, OZAny(OZAnyMap{{kStartEvent, activityStartFrame}, {kEndEvent, frameCounter}}));
      } catch (...) {
        // The map could not be built: the event is lost, the block goes on.
      }
    }
    // Calling an empty std::function throws, so an unset callback is skipped.
    if (voiceActivityCallback) {
      try {
        voiceActivityCallback(current);
      } catch (...) {
        Logger::warning("[VoiceActivityDetectorNode] The voice activity callback threw an exception.");
      }
    }
  }
  // Also runs while disabled. Being unsigned, the counter wraps to zero without undefined
  // behaviour.
  frameCounter += frames;
  return isEnabled;
}

// Stops exceptions here so that the rest of consume, the callback and the frame count, still runs
// after a failed listener.
void VoiceActivityDetectorNode::emitSafely(const std::string& eventName, const OZAny& data) {
  try {
    emitEvent(eventName, data);
  } catch (...) {
    Logger::warning("[VoiceActivityDetectorNode] An event listener threw an exception.");
  }
}

}  // namespace orvane
