#pragma once
// "Synth": a one-voice synthesiser, a sine oscillator shaped by an ADSR
// envelope.
//
//   SynthNode synth;
//   synth.setAttackSeconds(0.5f);   // control thread
//   synth.trigger();                // note on, heard from the next block
//   ...
//   synth.release();                // note off
//
// There is one oscillator and one envelope: no note number, velocity or
// polyphony. A new node sounds at full level from the first sample after
// trigger (attack, decay and release start at 0, peak and sustain at 1, even
// though the type description declares other defaults) and stops at once on
// release. The oscillator runs whether or not a note is held, so a note
// starts at whatever phase the oscillator has reached. Every output channel
// carries the same enveloped sine. Property values are stored as given.
//
// Threads: trigger, release, the setters and the properties may be called
// from any thread (single atomics in the oscillator and the envelope);
// setBusFormat and produce run on the processing thread, which alone owns
// phase, envelope stage and the scratch. Nothing there allocates or throws.

#include "AudioData.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "AudioGraph/Nodes/SingleBusAudioSourceNode.h"
#include "DSP/Generator/EnvelopeGenerator.h"
#include "DSP/Generator/SineGenerator.h"

namespace orvane {

class SynthNode : public SingleBusAudioSourceNode {
 public:
  /// 440 Hz, envelope (0, 0, 0, 1, 1), untriggered (silent).
  SynthNode();
  ~SynthNode() override;

  /// "Orvane"/"Synth" with the six float properties.
  static NodeTypeInfo getNodeTypeInfo();

  /// Note on / note off; any thread, effective from the next block.
  void trigger() { envelope.trigger(); }
  void release() { envelope.release(); }

  float getFrequency() const { return oscillator.getFrequency(); }
  void setFrequency(float hz) { oscillator.setFrequency(hz); }
  float getAttackSeconds() const { return envelope.getAttackSeconds(); }
  void setAttackSeconds(float seconds) { envelope.setAttackSeconds(seconds); }
  float getDecaySeconds() const { return envelope.getDecaySeconds(); }
  void setDecaySeconds(float seconds) { envelope.setDecaySeconds(seconds); }
  float getReleaseSeconds() const { return envelope.getReleaseSeconds(); }
  void setReleaseSeconds(float seconds) { envelope.setReleaseSeconds(seconds); }
  float getPeakLevel() const { return envelope.getPeakLevel(); }
  void setPeakLevel(float level) { envelope.setPeakLevel(level); }
  float getSustainLevel() const { return envelope.getSustainLevel(); }
  void setSustainLevel(float level) { envelope.setSustainLevel(level); }

  using SingleBusAudioSourceNode::produce;
  /// Accepts the proposed format unchanged; true.
  bool setBusFormat(AudioBusFormat& format) override;
  /// Oscillator into every channel, times one envelope value per frame. A
  /// block longer than the scratch is enveloped in slices; a sample rate of 0
  /// writes silence. True.
  bool produce(AudioBus& bus) override;

 private:
  SineGenerator oscillator{440.0f};
  EnvelopeGenerator envelope{0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
  buffer::AudioData<float> envelopeScratch;
};

}  // namespace orvane
