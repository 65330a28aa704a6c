/*
 * Connects a sine generator to the graph: the constructor applies the configuration and registers
 * two live properties, and each block is then filled by the generator. Property writes and the
 * typed setters end in the same generator calls, so both take effect alike. The generator holds
 * all the state that carries over from block to block.
 */
#include "AudioGraphNodes/SineGenerator/SineGeneratorNode.h"

#include <string>

#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {
// The same keys serve the configuration, the declared properties and their registration, which
// looks each declaration up by name.
const std::string kFrequency = "frequency";
const std::string kAmplitude = "amplitude";
}  // namespace

// With 0.5 configured, the ramp's target and current value both become 0.5, so no distance is left
// to glide. Later changes go through setAmplitude alone and do glide.
void SineGeneratorNode::ConfiguredSineGenerator::startAtAmplitude(float startAmplitude) {
  setAmplitude(startAmplitude);
  amplitudeRamp.setTargetValue(startAmplitude);
  amplitudeRamp.setValue(startAmplitude);
}

SineGeneratorNode::SineGeneratorNode() : SineGeneratorNode(OZAnyMap()) {}

SineGeneratorNode::SineGeneratorNode(const OZAnyMap& config) {
  generator.setFrequency(OZAnyMap::get<float>(config, kFrequency, 440.0f));
  generator.startAtAmplitude(OZAnyMap::get<float>(config, kAmplitude, 1.0f));

  const NodeTypeInfo typeInfo = getNodeTypeInfo();
  // typeInfo is captured by reference because this helper runs only inside the constructor. The
  // getter and setter it registers stay behind, so they capture just the node pointer and the
  // member pointer by value.
  auto floatProperty = [this, &typeInfo](const std::string& name, float (SineGeneratorNode::*get)() const,
                                         void (SineGeneratorNode::*set)(float)) {
    registerProperty(name, typeInfo.getProperty(name),
                     OZAny(OZAny::FallibleGetter([this, get] { return makeSuccess<OZAny>(OZAny((this->*get)())); })),
                     OZAny(OZAny::FallibleSetter([this, set](const OZAny& value) -> Result<void> {
                       (this->*set)(OZAny::convert<float>(value));
                       return {};
                     })));
  };
  floatProperty(kFrequency, &SineGeneratorNode::getFrequency, &SineGeneratorNode::setFrequency);
  floatProperty(kAmplitude, &SineGeneratorNode::getAmplitude, &SineGeneratorNode::setAmplitude);
}

NodeTypeInfo SineGeneratorNode::getNodeTypeInfo() {
  // Both properties share a minimum of 0 and are writable; only text, maximum and default differ.
  auto property = [](const char* description, float max, float defaultValue) {
    return OZAnyMap{{PROPERTY_FIELD_DESCRIPTION, description}, {PROPERTY_FIELD_TYPE, PROPERTY_TYPE_FLOAT},
                    {PROPERTY_FIELD_READ_ONLY, false},         {PROPERTY_FIELD_MIN_VALUE, 0.0f},
                    {PROPERTY_FIELD_MAX_VALUE, max},           {PROPERTY_FIELD_DEFAULT_VALUE, defaultValue}};
  };
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = "SineGenerator",
      .displayName = "Sine Generator",
      .description = "Generates a sine wave with the given frequency and amplitude.",
      .categories = {NODE_CATEGORY_GENERATION},
      .configuration = {},
      .properties =
          OZAnyMap{{kFrequency, property("The frequency of the sine wave in Hz.", 22000.0f, 440.0f)},
                   {kAmplitude, property("The amplitude of the sine wave in the range of [0, 1].", 1.0f, 1.0f)}},
      .actions = {},
      .events = {},
  };
}

bool SineGeneratorNode::setBusFormat(AudioBusFormat&) { return true; }

bool SineGeneratorNode::produce(AudioBus& bus) {
  // Without a buffer the generator is not called, so its phase stands still until an output is
  // connected again.
  if (AudioBuffer<float>* buffer = bus.getBuffer()) generator.generate(*buffer);
  return true;
}

}  // namespace orvane
