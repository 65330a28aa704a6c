/*
 * Measures time by counting audio frames rather than reading a clock, so ticks follow the stream
 * and fall on block boundaries. The constructor applies the configuration, then registers
 * properties that lead to the same atomics. Negotiation may give the count a head start; consume
 * then adds each block to it and compares it with interval plus delay. Both times are kept in
 * milliseconds and converted again for each block, so a new value counts from the next block on.
 */
#include "AudioGraphNodes/Timer/TimerNode.h"

#include <exception>
#include <string>

#include "Logging/Logger.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kInterval = "interval";
const std::string kStartDelay = "startDelay";
const std::string kFireOnStart = "fireOnStart";
const std::string kEventData = "eventData";
const std::string kTick = "tick";

// The cast makes the product 64-bit, and multiplying before dividing keeps the fraction to the
// end, where it is dropped: 25 ms at 44100 Hz is 1102500 / 1000 = 1102 frames.
std::uint64_t millisecondsToFrames(std::uint32_t milliseconds, std::uint32_t sampleRate) {
  return static_cast<std::uint64_t>(sampleRate) * milliseconds / 1000;
}

}  // namespace

NodeTypeInfo TimerNode::getNodeTypeInfo() {
  auto milliseconds = [](const char* description, int min) {
    return OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_INT}, {PROPERTY_FIELD_READ_ONLY, false},
                    {PROPERTY_FIELD_UNIT, PROPERTY_UNIT_MS},  {PROPERTY_FIELD_MIN_VALUE, min},
                    {PROPERTY_FIELD_MAX_VALUE, 60000},        {PROPERTY_FIELD_DESCRIPTION, description}};
  };
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "Timer",
      .displayName = "Timer",
      .description = "Emits events at specified time intervals.",
      .categories = {NODE_CATEGORY_UTILITY, NODE_CATEGORY_GENERATION},
      .configuration = {},
      .properties =
          OZAnyMap{{kEventData, OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_STRING},
                                         {PROPERTY_FIELD_READ_ONLY, false},
                                         {PROPERTY_FIELD_DESCRIPTION, "Custom data to include with each timer event."}}},
                   {kFireOnStart,
                    OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_BOOLEAN},
                             {PROPERTY_FIELD_READ_ONLY, false},
                             {PROPERTY_FIELD_DESCRIPTION,
                              "If true, the timer event will be fired immediately when the node starts."}}},
                   {kStartDelay, milliseconds("Delay in milliseconds before the first timer event is fired.", 0)},
                   {kInterval, milliseconds("Interval in milliseconds between timer events.", 1)}},
      .actions = {},
      .events = OZAnyMap{{kTick, OZAnyMap{{EVENT_FIELD_NAME, kTick}, {EVENT_FIELD_DESCRIPTION, "Emitted at each interval."}}}},
  };
}

TimerNode::TimerNode(const OZAnyMap& config) {
  for (const auto& [key, value] : config) {
    if (key == kInterval) {
      setInterval(OZAny::convert<unsigned int>(value));
    } else if (key == kStartDelay) {
      setStartDelay(OZAny::convert<unsigned int>(value));
    } else if (key == kFireOnStart) {
      setFireOnStart(OZAny::convert<bool>(value));
    } else if (key == kEventData) {
      eventData = value;
    } else {
      Logger::error("[TimerNode] Unknown parameter: " + key);
    }
  }

  const NodeTypeInfo info = getNodeTypeInfo();
  // The info reference is needed only while the constructor runs. The inner lambdas are kept by
  // the registered property and outlive this call, so they copy the member pointers get and set.
  auto millisecondsProperty = [this, &info](const std::string& name, std::uint32_t (TimerNode::*get)() const,
                                            void (TimerNode::*set)(std::uint32_t)) {
    registerProperty(
        name, info.getProperty(name), OZAny(OZAny::Getter([this, get] { return OZAny((this->*get)()); })),
        OZAny(OZAny::Setter([this, set](const OZAny& value) { (this->*set)(OZAny::convert<unsigned int>(value)); })));
  };
  millisecondsProperty(kInterval, &TimerNode::getInterval, &TimerNode::setInterval);
  millisecondsProperty(kStartDelay, &TimerNode::getStartDelay, &TimerNode::setStartDelay);
  registerProperty(kFireOnStart, info.getProperty(kFireOnStart),
                   OZAny(OZAny::Getter([this] { return OZAny(getFireOnStart()); })),
                   OZAny(OZAny::Setter([this](const OZAny& value) { setFireOnStart(OZAny::convert<bool>(value)); })));
  registerProperty(kEventData, info.getProperty(kEventData), OZAny(OZAny::Getter([this] { return eventData; })));
  registerEvent(kTick, info.getEvent(kTick));
}

TimerNode::~TimerNode() = default;

bool TimerNode::setBusFormat(AudioBusFormat& format) {
  // For 250 ms at 48000 Hz the count starts at 12000, which leaves only the delay to wait for;
  // with no delay the first block already ticks. The flag and interval are read here, so they must
  // be set before negotiation to have this effect.
  if (fireOnStart.load()) elapsedFrames = millisecondsToFrames(interval.load(), format.sampleRate);
  return true;
}

bool TimerNode::consume(AudioBus& bus) {
  std::uint32_t frames = 0;
  std::uint32_t rate = 0;
  // Without a buffer the bus format gives length and rate, so time goes on while the input is
  // unconnected.
  if (const AudioBuffer<float>* buffer = bus.getBuffer()) {
    frames = buffer->getNumberOfFrames();
    rate = buffer->getSampleRate();
  } else {
    const AudioBusFormat format = bus.getFormat();
    frames = format.numberOfFrames;
    rate = format.sampleRate;
  }
  elapsedFrames += frames;
  const std::uint64_t period = millisecondsToFrames(interval.load(), rate);
  const std::uint64_t delay = millisecondsToFrames(startDelay.load(), rate);
  // With 250 ms, a delay of 100 ms and 512-frame blocks at 48000 Hz the limit is 12000 + 4800 =
  // 16800, first reached by block 33 at 16896.
  if (elapsedFrames < period + delay) return true;
  // Taking off the period alone leaves the delay in the count, so it is waited for only once. The
  // overshoot stays too and keeps ticks from drifting: 16896 becomes 4896, and the next tick comes
  // 24 blocks later.
  elapsedFrames -= period;
  try {
    emitEvent(kTick, eventData);
  } catch (const std::exception& e) {
    Logger::error(std::string("[TimerNode] A tick listener failed: ") + e.what());
  } catch (...) {
    // Reached when the thrown object does not derive from std::exception and so has no what() to
    // log.
    Logger::error("[TimerNode] A tick listener failed.");
  }
  return true;
}

}  // namespace orvane
