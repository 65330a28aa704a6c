/*
 * Fills its output bus from one signal generator, chosen by type at construction and kept for the
 * node's life. Frequency, amplitude and duty cycle are registered as properties whose closures
 * call the node's own getters and setters. Duty cycle alone needs the concrete square generator,
 * so a second, typed pointer to it is kept beside the owning one.
 */
#include "AudioGraphNodes/Generator/GeneratorNode.h"

#include <stdexcept>
#include <string>

#include "DSP/Generator/ImpulseGenerator.h"
#include "DSP/Generator/SawtoothGenerator.h"
#include "DSP/Generator/SineGenerator.h"
#include "DSP/Generator/SquareGenerator.h"
#include "DSP/Generator/TriangleGenerator.h"
#include "DSP/Generator/WhiteNoiseGenerator.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

constexpr float kStartFrequency = 440.0f;

// White noise takes no start frequency. A value outside the enumeration throws, so the node is not
// constructed without a generator.
std::unique_ptr<Generator> makeGenerator(GeneratorType type) {
  switch (type) {
    case GeneratorType::Impulse:
      return std::make_unique<ImpulseGenerator>(kStartFrequency);
    case GeneratorType::Sawtooth:
      return std::make_unique<SawtoothGenerator>(kStartFrequency);
    case GeneratorType::Sine:
      return std::make_unique<SineGenerator>(kStartFrequency);
    case GeneratorType::Square:
      return std::make_unique<SquareGenerator>(kStartFrequency);
    case GeneratorType::Triangle:
      return std::make_unique<TriangleGenerator>(kStartFrequency);
    case GeneratorType::WhiteNoise:
      return std::make_unique<WhiteNoiseGenerator>();
    default:
      throw std::invalid_argument("[GeneratorNode] Unknown generator type: " + std::to_string(static_cast<int>(type)));
  }
}

OZAnyMap floatPropertyEntry(const char* description, float min, float max, float defaultValue) {
  return OZAnyMap{{PROPERTY_FIELD_DESCRIPTION, description}, {PROPERTY_FIELD_TYPE, PROPERTY_TYPE_FLOAT},
                  {PROPERTY_FIELD_READ_ONLY, false},         {PROPERTY_FIELD_MIN_VALUE, min},
                  {PROPERTY_FIELD_MAX_VALUE, max},           {PROPERTY_FIELD_DEFAULT_VALUE, defaultValue}};
}

}  // namespace

GeneratorNode::GeneratorNode(GeneratorType type) : generator(makeGenerator(type)) {
  // The cast is valid because makeGenerator builds a SquareGenerator for exactly this type. The
  // pointer does not own; it lives as long as `generator`.
  if (type == GeneratorType::Square) squareGenerator = static_cast<SquareGenerator*>(generator.get());

  // The closures outlive this constructor, so they copy the member pointers `get` and `set` rather
  // than refer to the lambda's parameters.
  auto floatProperty = [this](const std::string& name, OZAnyMap entry, float (GeneratorNode::*get)() const,
                              void (GeneratorNode::*set)(float)) {
    registerProperty(
        name, entry, OZAny(OZAny::Getter([this, get] { return OZAny((this->*get)()); })),
        OZAny(OZAny::Setter([this, set](const OZAny& value) { (this->*set)(OZAny::convert<float>(value)); })));
  };
  floatProperty("frequency", floatPropertyEntry("The frequency of the generated signal in Hz.", 0.0f, 22000.0f, 440.0f),
                &GeneratorNode::getFrequency, &GeneratorNode::setFrequency);
  floatProperty("amplitude", floatPropertyEntry("The amplitude of the generated signal.", 0.0f, 1.0f, 1.0f),
                &GeneratorNode::getAmplitude, &GeneratorNode::setAmplitude);
  floatProperty("dutyCycle",
                floatPropertyEntry("The duty cycle of the generated signal. Only used by square wave generator.", 0.0f,
                                   1.0f, 0.5f),
                &GeneratorNode::getDutyCycle, &GeneratorNode::setDutyCycle);
}

GeneratorNode::~GeneratorNode() = default;

// Other types report 0 here and ignore the setter, so the property exists on every node but acts
// on square waves alone.
float GeneratorNode::getDutyCycle() const {
  return squareGenerator != nullptr ? squareGenerator->getDutyCycle() : 0.0f;
}

void GeneratorNode::setDutyCycle(float fraction) {
  if (squareGenerator != nullptr) squareGenerator->setDutyCycle(fraction);
}

// Accepts whatever format the bus has and sets none itself.
bool GeneratorNode::setBusFormat(AudioBusFormat&) { return true; }

bool GeneratorNode::produce(AudioBus& bus) {
  // A bus without a buffer is skipped, so the generator does not advance for that block; the call
  // still succeeds.
  if (AudioBuffer<float>* buffer = bus.getBuffer()) generator->generate(*buffer);
  return true;
}

}  // namespace orvane
