#pragma once
// "MusicDucking": lowers music while a voice is present. The music enters on
// input 0, the voice on input 1; the output is the music, ducked, with the
// voice mixed in on request.
//
//   voice ──▶ VoiceActivityDetector ──active/hangover──▶ EnvelopeGenerator e
//   music ──▶ × 10^(-100·e²/20) ──(+ voice)──▶ output
//
// While the detector reports activity (or its hangover, "hold" seconds after
// the last loud block), the envelope rises to 0.35 over "attack" seconds and
// then sits at "duckingAmount"; otherwise it falls to 0 over "release"
// seconds. The music's attenuation is -100·e² dB: e = 0 passes it unchanged,
// 0.35 gives -12.25 dB, 1 gives -100 dB.
//
// Properties (the configuration map is not read): "activationThreshold"
// (detector threshold, 0.2), "mixDuckingSignal" (false), "duckingAmount"
// (envelope sustain, 0.35), "attack" (0.28 s), "release" (0.28 s) and "hold"
// (detector hangover, 2 s). setForcedDuckingEnabled (code only) ducks
// whatever the voice does.
//
// Formats: music and output are the same format; an unset one takes the
// other's, and with neither set the music becomes a stereo bus of the
// voice's rate and length. The voice must share the music's rate and length
// and may have any channel count; an unset voice becomes mono. Refusals are
// logged with both formats.
//
// Blocks: timing and length follow the music block (the output's when no
// music is connected). An unconnected music or voice input is silence; the
// mixed voice takes voice channel c for output channel c, or channel 0 when
// the voice has fewer channels. Blocks longer than the envelope scratch
// (48000 frames, possible only on direct calls) run in slices of 48000
// frames, each slice a block for the detector. At a sample rate of 0 no time
// passes: the music keeps the last gain.
//
// Threads: construction and properties on the control thread; negotiation
// and blocks on the processing thread. They share only single atomics (the
// two flags, the detector's and the envelope's settings). Nothing allocates
// after construction.

#include <atomic>

#include "AudioData.h"
#include "AudioGraph/Nodes/AudioProcessorNode.h"
#include "AudioGraph/Nodes/NodeTypeInfo.h"
#include "DSP/Generator/EnvelopeGenerator.h"
#include "DSP/VoiceActivityDetector/VoiceActivityDetector.h"

namespace orvane {

class MusicDuckingNode : public AudioProcessorNode {
 public:
  /// Frames of the envelope scratch, the longest block run in one go.
  static constexpr unsigned scratchFrames = 48000;

  /// "Orvane"/"MusicDucking" with its six properties.
  static NodeTypeInfo getNodeTypeInfo();

  /// Two inputs, one output, the settings above; `config` is not read.
  explicit MusicDuckingNode(const OZAnyMap& config);
  ~MusicDuckingNode() override;

  float getActivationThreshold() const { return detector.getGainTriggerThreshold(); }
  void setActivationThreshold(float threshold) { detector.setGainTriggerThreshold(threshold); }
  bool getMixDuckingSignal() const { return mixDuckingSignal.load(); }
  void setMixDuckingSignal(bool mix) { mixDuckingSignal.store(mix); }
  float getDuckingAmount() const { return envelope.getSustainLevel(); }
  void setDuckingAmount(float amount) { envelope.setSustainLevel(amount); }
  float getAttackSeconds() const { return envelope.getAttackSeconds(); }
  void setAttackSeconds(float seconds) { envelope.setAttackSeconds(seconds); }
  float getReleaseSeconds() const { return envelope.getReleaseSeconds(); }
  void setReleaseSeconds(float seconds) { envelope.setReleaseSeconds(seconds); }
  float getHoldSeconds() const { return detector.getHangoverDuration(); }
  void setHoldSeconds(float seconds) { detector.setHangoverDuration(seconds); }
  bool getForcedDuckingEnabled() const { return forcedDuckingEnabled.load(); }
  void setForcedDuckingEnabled(bool forced) { forcedDuckingEnabled.store(forced); }

  /// Two input formats (music, voice) and one output format, as above.
  bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) override;
  /// One block; true, or false when the lists do not hold two inputs and an
  /// output.
  bool process(AudioBusList& inputs, AudioBusList& outputs) override;

 private:
  /// Fills gains[0, length) with the music gain of the next `length` frames.
  void computeGains(float* gains, const AudioBuffer<float>* voice, std::uint32_t offset, std::uint32_t length,
                    std::uint32_t sampleRate);

  VoiceActivityDetector detector;
  EnvelopeGenerator envelope{0.28f, 0.0f, 0.28f, 0.35f, 0.35f};
  buffer::AudioData<float> envelopeScratch{1, scratchFrames};
  std::atomic<bool> forcedDuckingEnabled{false};
  std::atomic<bool> mixDuckingSignal{false};
  // Processing thread only: the last envelope level, held while no time passes.
  float lastEnvelopeLevel = 0.0f;
};

}  // namespace orvane
