// The music-ducking node driven block by block: the gain curve under a voice
// (attack, -100·e² dB, hold, release), mixing the voice in, its formats and
// the shapes direct callers may hand it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioData.h"
#include "AudioGraphNodes/MusicDucking/MusicDuckingNode.h"
#include "InitializedSDKTest.h"
#include "RecordingLogDestination.h"
#include "TestAudioBlock.h"

using namespace orvane;
using orvane::test::TestAudioBlock;

namespace {

// 10 ms blocks at 48 kHz: stereo music, mono voice, stereo output.
class DuckingRig {
 public:
  // The output block starts filled with 9.0, so in the first block a sample the node fails to
  // write cannot pass for 0.5 music times a gain of at most 1. The output has the music's channel
  // count, while the voice may differ.
  explicit DuckingRig(std::uint32_t musicChannels = 2, std::uint32_t voiceChannels = 1, std::uint32_t frames = 480)
      : music(musicChannels, frames, 48000, false, 0.5f),
        voice(voiceChannels, frames),
        out(musicChannels, frames, 48000, true, 9.0f) {
    // Input bus 0 carries the music and bus 1 the voice, the order the node expects. The buses
    // hold pointers into this rig's own blocks, so a copied rig would still read and write the
    // buffers of the rig it came from.
    inputs.getBus(0).setBuffer(&music.buffer());
    inputs.getBus(1).setBuffer(&voice.buffer());
    outputs.getBus(0).setBuffer(&out.buffer());
  }

  /// One block with the voice at constant `level`; the gain of the last frame.
  float run(MusicDuckingNode& node, float level) {
    // The sign flips on each frame while the magnitude stays at `level`. Even frames hold +level
    // and odd frames -level, which is what the mixing tests rely on when they add the voice at one
    // frame and subtract it at the next.
    voice.fill([level](std::uint32_t, std::uint32_t f) { return f % 2 ? -level : level; });
    EXPECT_TRUE(node.process(inputs, outputs));
    // The quotient is the gain only while the voice is not mixed in, since a mixed voice would be
    // part of the output sample. The music's last sample must not be zero either.
    return out.at(0, out.frames() - 1) / music.at(0, music.frames() - 1);
  }
  /// Every output sample is the music sample times `gain` (to float
  /// precision: the node forms the gain from the envelope in float).
  bool outputIsMusicTimes(float gain) const {
    // The tolerance scales with the music sample: 0.5 allows an error of 5e-7, and a music sample
    // of exactly 0 must come out as exactly 0.
    for (std::uint32_t c = 0; c < out.channels(); ++c)
      for (std::uint32_t f = 0; f < out.frames(); ++f)
        if (std::fabs(out.at(c, f) - music.at(c, f) * gain) > 1e-6f * std::fabs(music.at(c, f))) return false;
    return true;
  }

  // The blocks are declared before the buses that point at them, so they are built first and
  // destroyed last.
  TestAudioBlock music, voice, out;
  AudioBusArray<2> inputs;
  AudioBusArray<1> outputs;
};

const float kDucked = std::pow(10.0f, -12.25f / 20.0f);  // 0.35² × -100 dB

using MusicDuckingNodeTest = orvane::test::InitializedSDKTest;

// Runs one format negotiation and writes the node's view of all three buses back into the
// arguments, also after a refusal. A caller that reuses its variables must set them again before
// the next call.
bool negotiate(MusicDuckingNode& node, AudioBusFormat& music, AudioBusFormat& voice, AudioBusFormat& output) {
  AudioBusFormatArray<2> inputs;
  AudioBusFormatArray<1> outputs;
  inputs.getBusFormat(0) = music;
  inputs.getBusFormat(1) = voice;
  outputs.getBusFormat(0) = output;
  const bool accepted = node.setBusFormats(inputs, outputs);
  music = inputs.getBusFormat(0);
  voice = inputs.getBusFormat(1);
  output = outputs.getBusFormat(0);
  return accepted;
}

}  // namespace

TEST_F(MusicDuckingNodeTest, ASilentVoicePassesTheMusicUnchanged) {
  MusicDuckingNode node(OZAnyMap{});
  DuckingRig rig;
  // The two channels differ in sign and size, so swapped or duplicated channels would fail the
  // comparison.
  rig.music.fill([](std::uint32_t c, std::uint32_t f) { return (c ? -0.3f : 0.7f) * std::sin(0.05f * f); });
  for (int block = 0; block < 50; ++block) {
    rig.run(node, 0.2f);  // at the threshold is not a voice
    ASSERT_TRUE(rig.outputIsMusicTimes(1.0f)) << block;
  }
  // Mixing does not depend on the detector: a voice at 0.1 stays below the 0.2 threshold, so the
  // gain remains 1, yet the voice is added. Frame 4 is even and gets +0.1, frame 5 is odd and gets
  // -0.1.
  node.setMixDuckingSignal(true);
  rig.run(node, 0.1f);
  EXPECT_FLOAT_EQ(rig.out.at(0, 4), rig.music.at(0, 4) + 0.1f);
  EXPECT_FLOAT_EQ(rig.out.at(1, 5), rig.music.at(1, 5) - 0.1f);
}

// Walks one node through the whole envelope, so the loops depend on each other's state and must
// keep their order. At 48 kHz the attack and the release each last 0.28 × 48000 = 13440 frames, or
// 28 blocks, and the hold lasts 96000 frames, or 200 blocks.
TEST_F(MusicDuckingNodeTest, AVoiceDucksTheMusicBy12Point25DbAfterTheAttackAndReleasesTwoSecondsAfterIt) {
  MusicDuckingNode node(OZAnyMap{});
  DuckingRig rig;
  // Attack 0.28 s = 28 blocks of 480 frames, rising from gain 1.
  float previous = 1.0f;
  for (int block = 1; block <= 28; ++block) {
    // The gain of each block's last frame must lie below the one before it, which shows a ramp
    // that goes on through all 28 blocks instead of a step at the first.
    const float gain = rig.run(node, 0.35f);
    EXPECT_LT(gain, previous) << block;
    previous = gain;
  }
  // The last frame of the attack is still just above the target. Full depth is therefore checked
  // from the 29th block on, over every frame of the block.
  EXPECT_GT(previous, kDucked);
  for (int block = 0; block < 20; ++block) {
    rig.run(node, 0.35f);
    ASSERT_TRUE(rig.outputIsMusicTimes(kDucked)) << block;
  }
  // Measures the depth in decibels on the other channel and in the middle of a block,
  // independently of `kDucked`.
  EXPECT_NEAR(20.0 * std::log10(rig.out.at(1, 100) / rig.music.at(1, 100)), -12.25, 1e-4);

  // The voice stops: the detector's 2 s hold keeps the ducking for 200
  // quiet blocks; the 201st starts the 28-block release.
  for (int block = 1; block <= 200; ++block) {
    rig.run(node, 0.0f);
    ASSERT_TRUE(rig.outputIsMusicTimes(kDucked)) << block;
  }
  previous = kDucked;
  for (int block = 201; block <= 228; ++block) {
    rig.run(node, 0.0f);
    const float gain = rig.out.at(0, 0) / rig.music.at(0, 0);  // first frame: still on the ramp
    EXPECT_GT(gain, previous) << block;
    EXPECT_LT(gain, 1.0f) << block;
    previous = gain;
  }
  // Block 229 is the first that lies wholly after the release, so all of its frames must be back
  // at gain 1.
  rig.run(node, 0.0f);
  EXPECT_TRUE(rig.outputIsMusicTimes(1.0f));
}

TEST_F(MusicDuckingNodeTest, FullDuckingAmountReachesMinus100Db) {
  MusicDuckingNode node(OZAnyMap{});
  // An integer is accepted for this float property. The amount 1 squared times -100 dB gives -100
  // dB, a gain of 1e-5.
  ASSERT_TRUE(node.setValue("duckingAmount", OZAny(1)).isSuccess());
  DuckingRig rig;
  // The attack takes 28 blocks, so the 30th block, the one compared below, is entirely at full
  // depth.
  for (int block = 0; block < 30; ++block) rig.run(node, 0.5f);
  EXPECT_TRUE(rig.outputIsMusicTimes(1e-5f));
}

TEST_F(MusicDuckingNodeTest, ForcedDuckingDucksWithoutAVoice) {
  MusicDuckingNode node(OZAnyMap{});
  node.setForcedDuckingEnabled(true);
  EXPECT_TRUE(node.getForcedDuckingEnabled());
  DuckingRig rig;
  // The voice is silent, so the detector alone would leave the gain at 1. Forcing goes through the
  // usual attack and ends at the usual depth within 30 blocks.
  for (int block = 0; block < 30; ++block) rig.run(node, 0.0f);
  EXPECT_TRUE(rig.outputIsMusicTimes(kDucked));
}

TEST_F(MusicDuckingNodeTest, AMonoVoiceIsMixedIntoEveryMusicChannel) {
  MusicDuckingNode node(OZAnyMap{});
  node.setMixDuckingSignal(true);
  DuckingRig rig;
  for (int block = 0; block < 30; ++block) rig.run(node, 0.35f);
  for (std::uint32_t c = 0; c < 2; ++c) {
    // The gain applies to the music alone and the voice is added at full level: 0.5 × 0.244 + 0.35
    // is about 0.472 on even frames, and 0.122 - 0.35 about -0.228 on odd ones.
    EXPECT_NEAR(rig.out.at(c, 10), 0.5f * kDucked + 0.35f, 1e-6) << c;
    EXPECT_NEAR(rig.out.at(c, 11), 0.5f * kDucked - 0.35f, 1e-6) << c;
  }
  // A stereo voice gives each channel its own.
  DuckingRig stereo(2, 2);
  // A second node is needed because the first one is ducked by now. The levels 0.1 and 0.05 stay
  // below the threshold, so the music keeps gain 1 and the sums are 0.6 and 0.55.
  MusicDuckingNode other(OZAnyMap{});
  other.setMixDuckingSignal(true);
  stereo.voice.fill([](std::uint32_t c, std::uint32_t) { return c ? 0.05f : 0.1f; });
  other.process(stereo.inputs, stereo.outputs);
  EXPECT_FLOAT_EQ(stereo.out.at(0, 0), 0.6f);
  EXPECT_FLOAT_EQ(stereo.out.at(1, 0), 0.55f);
}

TEST_F(MusicDuckingNodeTest, PropertiesOfANewNodeAndTheirSetters) {
  MusicDuckingNode node(OZAnyMap{{"hold", 9.0f}});  // the map is not read
  const struct {
    const char* key;
    OZAny value;
  } rows[] = {{"activationThreshold", 0.2f}, {"mixDuckingSignal", false}, {"duckingAmount", 0.35f},
              {"attack", 0.28f},             {"release", 0.28f},          {"hold", 2.0f}};
  // The type is compared first and then the value as text, which lets one table hold both booleans
  // and floats. The hold must read 2.0 although the constructor's map said 9.0.
  for (const auto& row : rows) {
    const OZAny value = node.getValue(row.key).value();
    EXPECT_EQ(value.type(), row.value.type()) << row.key;
    EXPECT_EQ(OZAny::convert<std::string>(value), OZAny::convert<std::string>(row.value)) << row.key;
  }

  // The setters take a double, a float or an integer for a float property, and the getters below
  // must return the converted value.
  ASSERT_TRUE(node.setValue("activationThreshold", OZAny(0.5)).isSuccess());
  ASSERT_TRUE(node.setValue("mixDuckingSignal", OZAny(true)).isSuccess());
  ASSERT_TRUE(node.setValue("duckingAmount", OZAny(0.6f)).isSuccess());
  ASSERT_TRUE(node.setValue("attack", OZAny(0)).isSuccess());
  ASSERT_TRUE(node.setValue("release", OZAny(1)).isSuccess());
  ASSERT_TRUE(node.setValue("hold", OZAny(0.5f)).isSuccess());
  EXPECT_EQ(node.getActivationThreshold(), 0.5f);
  EXPECT_TRUE(node.getMixDuckingSignal());
  EXPECT_EQ(node.getDuckingAmount(), 0.6f);
  EXPECT_EQ(node.getAttackSeconds(), 0.0f);
  EXPECT_EQ(node.getReleaseSeconds(), 1.0f);
  EXPECT_EQ(node.getHoldSeconds(), 0.5f);

  // The new threshold and the instant attack take effect in the next block.
  node.setMixDuckingSignal(false);
  // A level of 0.4 would be a voice at the default threshold of 0.2 but is none at 0.5, so the
  // music passes unchanged. At 0.6 it ducks, and with an attack of 0 even the first frame is at
  // full depth.
  DuckingRig rig;
  rig.run(node, 0.4f);
  EXPECT_TRUE(rig.outputIsMusicTimes(1.0f));
  rig.run(node, 0.6f);
  EXPECT_TRUE(rig.outputIsMusicTimes(std::pow(10.0f, -36.0f / 20.0f)));  // 0.6² × -100 dB
}

TEST_F(MusicDuckingNodeTest, FormatsFollowTheMusicAndRefusalsNameBothFormats) {
  RecordingLogDestination log;
  Logger::setLogDestination(&log);
  MusicDuckingNode node(OZAnyMap{});
  const AudioBusFormat unset;
  const AudioBusFormat stereo48(48000, 2, 480);
  {
    // With only the music set, the output copies its format and the voice becomes mono at the same
    // rate and length.
    AudioBusFormat music = stereo48, voice, output;
    ASSERT_TRUE(negotiate(node, music, voice, output));
    EXPECT_EQ(output, stereo48);
    EXPECT_EQ(voice, AudioBusFormat(48000, 1, 480));
  }
  {
    // With only the voice set, the music takes its rate and length but not its 4 channels: it
    // becomes stereo, and the output follows the music.
    AudioBusFormat music, voice(44100, 4, 256), output;
    ASSERT_TRUE(negotiate(node, music, voice, output));
    EXPECT_EQ(music, AudioBusFormat(44100, 2, 256));
    EXPECT_EQ(output, music);
  }
  {
    // With only the output set, the music takes the output's format, all 6 channels included, and
    // the voice becomes mono.
    AudioBusFormat music, voice, output(48000, 6, 480);
    ASSERT_TRUE(negotiate(node, music, voice, output));
    EXPECT_EQ(music, output);
    EXPECT_EQ(voice, AudioBusFormat(48000, 1, 480));
  }
  {
    // With nothing set there is no format to derive, so the node refuses, but without logging an
    // error.
    AudioBusFormat music, voice, output;
    EXPECT_FALSE(negotiate(node, music, voice, output));
  }
  EXPECT_TRUE(log.at(LogLevel::error).empty());

  // Each of the three refusals logs one error, in this order: voice rate, voice length, then music
  // against output. The variables are assigned anew each time because `negotiate` writes into
  // them.
  AudioBusFormat music = stereo48, voice(44100, 1, 480), output;
  EXPECT_FALSE(negotiate(node, music, voice, output));
  music = stereo48, voice = AudioBusFormat(48000, 1, 512), output = unset;
  EXPECT_FALSE(negotiate(node, music, voice, output));
  music = stereo48, voice = unset, output = AudioBusFormat(48000, 1, 480);
  EXPECT_FALSE(negotiate(node, music, voice, output));
  Logger::setLogDestination(nullptr);
  EXPECT_EQ(log.at(LogLevel::error),
            (std::vector<std::string>{
                "[MusicDuckingNode] Signal input and music input bus sample rates do not match. Input: (sampleRate: "
                "44100, numberOfChannels: 1, numberOfFrames: 480), Music: (sampleRate: 48000, numberOfChannels: 2, "
                "numberOfFrames: 480)",
                "[MusicDuckingNode] Signal input and music input bus number of frames do not match. Input: "
                "(sampleRate: 48000, numberOfChannels: 1, numberOfFrames: 512), Music: (sampleRate: 48000, "
                "numberOfChannels: 2, numberOfFrames: 480)",
                "[MusicDuckingNode] Music input and output bus formats do not match. Input: (sampleRate: 48000, "
                "numberOfChannels: 2, numberOfFrames: 480), Output: (sampleRate: 48000, numberOfChannels: 1, "
                "numberOfFrames: 480)"}));
}

TEST_F(MusicDuckingNodeTest, MissingBuffersAreSilenceAndOtherShapesStayInBounds) {
  MusicDuckingNode node(OZAnyMap{});
  node.setMixDuckingSignal(true);
  DuckingRig rig;
  rig.voice.fill(0.1f);
  // The voice at 0.1 is below the threshold, so the gain stays 1 throughout and the sums below are
  // plain ones.
  rig.inputs.getBus(0).setBuffer(nullptr);  // no music: the output is the voice
  ASSERT_TRUE(node.process(rig.inputs, rig.outputs));
  EXPECT_EQ(rig.out.channel(0), std::vector<float>(480, 0.1f));
  EXPECT_EQ(rig.out.channel(1), std::vector<float>(480, 0.1f));
  rig.inputs.getBus(0).setBuffer(&rig.music.buffer());
  rig.inputs.getBus(1).setBuffer(nullptr);  // no voice: the music alone
  ASSERT_TRUE(node.process(rig.inputs, rig.outputs));
  EXPECT_TRUE(rig.outputIsMusicTimes(1.0f));
  // An output bus without a buffer is accepted as a block with nothing to write, whereas an input
  // list with one bus instead of two is refused.
  rig.outputs.getBus(0).setBuffer(nullptr);
  EXPECT_TRUE(node.process(rig.inputs, rig.outputs));
  AudioBusArray<1> oneInput;
  EXPECT_FALSE(node.process(oneInput, rig.outputs));

  // A voice shorter than the music, an output longer than it.
  TestAudioBlock music(1, 64, 48000, false, 0.5f), voice(1, 32, 48000, false, 0.1f), out(2, 128, 48000, false, 9.0f);
  AudioBusArray<2> inputs;
  AudioBusArray<1> outputs;
  inputs.getBus(0).setBuffer(&music.buffer());
  inputs.getBus(1).setBuffer(&voice.buffer());
  outputs.getBus(0).setBuffer(&out.buffer());
  ASSERT_TRUE(node.process(inputs, outputs));
  // Frame 0 has music and voice, 0.5 + 0.1. Frame 40 lies past the voice's 32 frames and keeps the
  // music alone. Frame 100 lies past the music's 64 frames too, and must be cleared to 0 instead
  // of keeping the initial 9.
  EXPECT_EQ(out.at(0, 0), 0.6f);
  EXPECT_EQ(out.at(0, 40), 0.5f);
  EXPECT_EQ(out.at(1, 0), 0.1f);  // no music channel 1
  EXPECT_EQ(out.at(0, 100), 0.0f);
}

TEST_F(MusicDuckingNodeTest, BlocksLongerThanTheScratchRunInSlicesAndAZeroRateHoldsTheGain) {
  // Both nodes get the same signal, one as a single block of 96000 frames and the other as two
  // blocks of 48000. The outputs must be equal bit for bit, so the envelope may not depend on
  // where blocks begin.
  MusicDuckingNode whole(OZAnyMap{}), halves(OZAnyMap{});
  buffer::AudioData<float> musicStore(1, 96000), voiceStore(1, 96000), outStore(1, 96000), halfOutStore(1, 48000);
  AudioBuffer<float> music(1, 96000, false, 48000, musicStore.getBuffers());
  AudioBuffer<float> voice(1, 96000, false, 48000, voiceStore.getBuffers());
  AudioBuffer<float> out(1, 96000, false, 48000, outStore.getBuffers());
  for (std::uint32_t f = 0; f < 96000; ++f) {
    music.setSample(0, f, 0.5f);
    // The voice ends at frame 30000. The remaining 66000 frames are fewer than the 96000 of the
    // hold, so the music stays ducked to the end.
    voice.setSample(0, f, f < 30000 ? 0.5f : 0.0f);
  }
  AudioBusArray<2> inputs;
  AudioBusArray<1> outputs;
  inputs.getBus(0).setBuffer(&music);
  inputs.getBus(1).setBuffer(&voice);
  outputs.getBus(0).setBuffer(&out);
  ASSERT_TRUE(whole.process(inputs, outputs));

  for (std::uint32_t half = 0; half < 2; ++half) {
    // The stores have one channel, so the second half starts 48000 samples in, and the halves are
    // read in place without a copy.
    float* musicHalf = musicStore.getBuffer() + half * 48000;
    float* voiceHalf = voiceStore.getBuffer() + half * 48000;
    AudioBuffer<float> m(1, 48000, 48000, musicHalf), v(1, 48000, 48000, voiceHalf),
        o(1, 48000, 48000, halfOutStore.getBuffer());
    AudioBusArray<2> in;
    AudioBusArray<1> outBus;
    in.getBus(0).setBuffer(&m);
    in.getBus(1).setBuffer(&v);
    outBus.getBus(0).setBuffer(&o);
    ASSERT_TRUE(halves.process(in, outBus));
    for (std::uint32_t f = 0; f < 48000; f += 997) ASSERT_EQ(o.getSample(0, f), out.getSample(0, half * 48000 + f)) << f;
  }
  // The attack ended long before this frame, at frame 13440, so the output is at full depth. The
  // factor leaves room for float rounding.
  EXPECT_LT(out.getSample(0, 47999), 0.5f * kDucked * 1.0001f);

  // At rate 0 no time passes: the last gain holds whatever the voice does.
  const float held = out.getSample(0, 95999) / 0.5f;
  music.setSampleRate(0);
  ASSERT_TRUE(whole.process(inputs, outputs));
  EXPECT_FLOAT_EQ(out.getSample(0, 0) / 0.5f, held);
  EXPECT_FLOAT_EQ(out.getSample(0, 95999) / 0.5f, held);
}
