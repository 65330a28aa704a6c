#pragma once
// A source node playing any of the six waveforms, for host programs: it has no
// factory entry and no type description.
//
//   GeneratorNode square(GeneratorType::Square);
//   square.setValue("dutyCycle", 0.25f);
//
// Properties "frequency" (Hz, starts at 440), "amplitude" (starts at 1) and
// "dutyCycle" (square waves only; reads 0 and ignores writes for the other
// waveforms), all floats, stored as given (the declared ranges are not
// enforced; the square generator clamps its duty cycle into [0, 1]).
// Amplitude changes glide over 100 ms; frequency changes apply from the next
// sample.
//
// The output takes whatever format downstream proposes; every channel carries
// the same sample of each frame.
//
// Threads: construction on the control thread; the properties are single
// atomics that any thread may write; negotiation and blocks on the processing
// thread.

#include <memory>

#include "AudioGraph/Nodes/SingleBusAudioSourceNode.h"
#include "DSP/Generator/Generator.h"
#include "DSP/Generator/GeneratorType.h"

namespace orvane {

class SquareGenerator;

class GeneratorNode : public SingleBusAudioSourceNode {
 public:
  /// Impulse, Sawtooth, Sine, Square, Triangle or WhiteNoise (1 to 6). Any
  /// other type is a programming error, refused with std::invalid_argument
  /// "[GeneratorNode] Unknown generator type: <n>".
  explicit GeneratorNode(GeneratorType type);
  ~GeneratorNode() override;

  GeneratorType getGeneratorType() const { return generator->getType(); }

  float getFrequency() const { return generator->getFrequency(); }
  void setFrequency(float hz) { generator->setFrequency(hz); }
  float getAmplitude() const { return generator->getAmplitude(); }
  void setAmplitude(float amplitude) { generator->setAmplitude(amplitude); }
  /// 0 unless the waveform is square.
  float getDutyCycle() const;
  /// Ignored unless the waveform is square.
  void setDutyCycle(float fraction);

  using SingleBusAudioSourceNode::produce;
  /// Accepts the proposed format unchanged; true.
  bool setBusFormat(AudioBusFormat& format) override;
  /// Fills a connected output at its buffer's sample rate; true.
  bool produce(AudioBus& bus) override;

 private:
  std::unique_ptr<Generator> generator;
  SquareGenerator* squareGenerator = nullptr;  // the same generator when it is square, else null
};

}  // namespace orvane
