#include "AudioGraph/AudioGraphResampler.h"

#include <algorithm>
#include <exception>
#include <numeric>
#include <string>
#include <string_view>

#include "AudioGraph/BusCountCheck.h"
#include "Conversion/BufferConversion.h"
#include "Logging/Logger.h"
#include "Logging/ReservedText.h"

namespace orvane {

namespace {

constexpr int kMaxFrames = static_cast<int>(AudioGraphResampler::maxNumberOfFrames);

// The block stores are sized by bufferSize; one outside the limits refuses
// every block, so the stores only need to exist, not to fit it.
std::uint32_t storeFrames(int bufferSize) { return static_cast<std::uint32_t>(std::clamp(bufferSize, 1, kMaxFrames)); }

// Each FIFO takes a few frames more than the fill it is sized for: room for
// frames a converter places a block early (see peakFill).
constexpr int kFifoFrames = kMaxFrames + static_cast<int>(AudioGraphResampler::earlyFrameRoom);

using i128 = __int128;

i128 floorDiv128(i128 a, i128 b) {  // b > 0
  const i128 q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
i128 ceilDiv128(i128 a, i128 b) { return -floorDiv128(-a, b); }
i128 floorMod(i128 a, i128 m) {  // m > 0
  const i128 r = a % m;
  return r < 0 ? r + m : r;
}
// A fill, or `unbounded` past what a count holds.
std::uint64_t narrowFill(i128 frames) {
  if (frames < 0) return 0;
  return frames > static_cast<i128>(AudioGraphResampler::unbounded) ? AudioGraphResampler::unbounded
                                                                     : static_cast<std::uint64_t>(frames);
}
i128 gcd128(i128 a, i128 b) {
  while (b != 0) {
    const i128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Whether the linear converter from `from` Hz to `to` Hz places its frames
// exactly: it steps through its input by 1 / (to / from) in a double, which
// is exact (and stays so as it adds up) only where from / to is a fraction
// whose denominator is a power of two, and the double gives it exactly.
bool positionsExact(std::uint32_t from, std::uint32_t to) {
  const std::uint64_t common = std::gcd(std::uint64_t{from}, std::uint64_t{to});
  const std::uint64_t numerator = from / common, denominator = to / common;
  if ((denominator & (denominator - 1)) != 0) return false;
  const double step = 1.0 / (static_cast<double>(to) / static_cast<double>(from));
  return step == static_cast<double>(numerator) / static_cast<double>(denominator);
}

}  // namespace

AudioGraphResampler::AudioGraphResampler(int graphSampleRate, int bufferSize)
    : graphSampleRate(graphSampleRate),
      bufferSize(bufferSize),
      interleaveScratch(maxNumberOfChannels, maxNumberOfFrames),
      inputBlock(maxNumberOfChannels, storeFrames(bufferSize)),
      outputBlock(maxNumberOfChannels, storeFrames(bufferSize)) {
  failureLine.reserve(failureLineCapacity);
}

AudioGraphResampler::~AudioGraphResampler() = default;

void AudioGraphResampler::setProcessCallback(ProcessCallback callback) { processCallback = std::move(callback); }

bool AudioGraphResampler::setNumberOfBuses(unsigned inputs, unsigned outputs) {
  numberOfInputBuses = inputs;
  numberOfOutputBuses = outputs;
  // Both channel counts of each side in use are allocated here, on the
  // control thread, so that neither the first block nor a later change of the
  // caller's channel count allocates on the audio thread.
  const auto allocate = [](Side& side) {
    for (std::uint32_t c = 0; c < maxNumberOfChannels; ++c)
      if (!side.fifos[c]) side.fifos[c] = std::make_unique<audio::ResamplingFIFO>(c + 1, kFifoFrames);
    side.active = nullptr;
    side.started = false;
    side.failedFrom = side.failedUntil = 0;
    side.pushed = side.popped = 0;
  };
  if (inputs == 1) allocate(inputSide);
  if (outputs == 1) allocate(outputSide);
  restartProgress();
  return true;
}

AudioGraphResampler::InputProgress AudioGraphResampler::getInputProgress() const {
  InputProgress progress;
  if (inputSide.active == nullptr) return progress;
  progress.taken = inputSide.frames;
  const double inputRate = inputSide.active->getInputSampleRate();
  // The converters interpolate linearly between neighbouring frames, and
  // each starts from a copy of its first frame, so it gives every frame one
  // of its own input frames late. The graph frames an input frame reaches
  // have come out once the frames up to one input frame and one graph frame
  // later have; the output frames a graph frame reaches, one graph frame
  // (its input frame) and one more later again.
  const double graphFrame = inputRate / graphSampleRate;
  double passed = 0.0;
  double reach = 1.0 + graphFrame;
  if (outputSide.active != nullptr && numberOfOutputBuses == 1) {
    reach += 2.0 * graphFrame;
    passed = static_cast<double>(outputSide.frames) * inputRate / outputSide.active->getOutputSampleRate();
  } else {
    passed = static_cast<double>(graphFramesTaken) * graphFrame;
  }
  progress.passed = std::max(0.0, passed - reach);
  return progress;
}

void AudioGraphResampler::restartProgress() {
  inputSide.frames = 0;
  outputSide.frames = 0;
  graphFramesTaken = 0;
}

bool AudioGraphResampler::process(AudioBusList& inputs, AudioBusList& outputs) {
  if (!busCountsMatch(inputs.getNumberOfBuses(), numberOfInputBuses, true, outputs.getNumberOfBuses(),
                      numberOfOutputBuses, true))
    return false;
  AudioBuffer<float>* input = numberOfInputBuses >= 1 ? inputs.getBus(0).getBuffer() : nullptr;
  AudioBuffer<float>* output = numberOfOutputBuses >= 1 ? outputs.getBus(0).getBuffer() : nullptr;
  return process(input, output);
}

bool AudioGraphResampler::accepts(const AudioBusFormatList& inputs, const AudioBusFormatList& outputs) const {
  if (!busCountsMatch(inputs.getNumberOfBuses(), numberOfInputBuses, true, outputs.getNumberOfBuses(),
                      numberOfOutputBuses, true))
    return false;
  if (!supportsBusCounts()) return false;
  Shape input{}, output{};
  if (numberOfInputBuses == 1) input = shapeOf(inputs.getBusFormat(0));
  if (numberOfOutputBuses == 1) output = shapeOf(outputs.getBusFormat(0));
  const Shape* in = numberOfInputBuses == 1 ? &input : nullptr;
  const Shape* out = numberOfOutputBuses == 1 ? &output : nullptr;
  return withinLimits(in, out) && fifosHold(in, out);
}

bool AudioGraphResampler::fifosHold(const Shape* input, const Shape* output) const {
  const FifoPeaks peaks = peakFill(input, output);
  const std::uint64_t capacity = maxNumberOfFrames;
  const auto graphRate = static_cast<std::uint64_t>(graphSampleRate);
  const auto graphFrames = static_cast<std::uint64_t>(bufferSize);
  if (input != nullptr && peaks.input > capacity) {
    Logger::error("[AudioGraphResampler] The caller's blocks of " + std::to_string(input->frames) + " frames at " +
                  std::to_string(input->sampleRate) + " Hz, cut into the graph's blocks of " +
                  std::to_string(graphFrames) + " frames at " + std::to_string(graphRate) +
                  " Hz, would fill the input FIFO up to " + std::to_string(peaks.input) + " frames, more than its " +
                  std::to_string(capacity) + ".");
    return false;
  }
  // A fill within 48000 frames that frames placed early could take past the
  // FIFO's room is refused too (with that fill): they may come so.
  const std::uint64_t early = std::max(peaks.output, peaks.outputEarly);
  const std::uint64_t outputFill = peaks.output > capacity ? peaks.output : early;
  if (output != nullptr && (peaks.output > capacity || early >= capacity + earlyFrameRoom)) {
    const std::string fill =
        outputFill == unbounded ? std::string("without end") : "up to " + std::to_string(outputFill) + " frames";
    Logger::error("[AudioGraphResampler] The graph's blocks of " + std::to_string(graphFrames) + " frames at " +
                  std::to_string(graphRate) + " Hz, served in the caller's blocks of " +
                  std::to_string(output->frames) + " frames at " + std::to_string(output->sampleRate) +
                  " Hz, would fill the output FIFO " + fill + ", more than its " + std::to_string(capacity) + ".");
    return false;
  }
  return true;
}

AudioGraphResampler::FifoPeaks AudioGraphResampler::peakFill(const Shape* input, const Shape* output) const {
  // The fill follows from counts alone. The linear converters give a frame
  // for every position (a multiple of the rate ratio, counted in input
  // frames from the last reset) before the end of the input pushed so far,
  // so N caller frames make A(N) = ceil(N g / f) graph frames, and the
  // graph's first j blocks make P(j) = ceil(j B f / g) caller frames. The
  // graph runs its k-th block in the first caller block after which
  // A(N) >= k B, that is N g > (k B - 1) f. Writing the frames a caller
  // block brings into these and stepping over one period of the schedule
  // in closed form gives the most each FIFO ever holds, from the state the
  // FIFOs are in now (the formats may change mid-stream, the FIFOs go on).
  // A position can fall exactly on the end of the input; the converter
  // keeps it in a double, so where the ratio is not exact in binary such a
  // frame may come a block early. The FIFOs keep a few frames of room for
  // that (earlyFrameRoom): a frame more on either side, and where it can
  // make a graph block run a caller block early, the output's fill counted
  // with it (outputEarly).
  FifoPeaks peaks;
  const i128 g = graphSampleRate;
  const i128 B = bufferSize;
  const SideState in = input != nullptr ? stateOf(inputSide, *input, true) : SideState{};
  const SideState out = output != nullptr ? stateOf(outputSide, *output, false) : SideState{};

  if (input != nullptr) {
    const i128 f = input->sampleRate;
    const i128 c = input->frames;
    if (c == 0) {
      peaks.input = static_cast<std::uint64_t>(in.ready);
    } else {
      // The FIFO holds less than a graph block until a caller block brings
      // the next one in: at most B - 1 + what that block brings. Caller
      // blocks starting at N0 + n c reach the end of the k-th graph block's
      // input after (k B - 1) f - N0 g = q c g + s; the block that does
      // brings B - 1 + ceil((c g - s) / f) over the last whole graph block,
      // most where s is least. The values of s a period goes through are
      // those of one residue modulo gcd(B f, c g).
      const i128 d = gcd128(B * f, c * g);
      const i128 s = floorMod(-f - in.pushed * g, d);
      peaks.input = narrowFill(B - 1 + ceilDiv128(c * g - s, f));
    }
  }
  if (output == nullptr) return peaks;

  const i128 fo = output->sampleRate;
  const i128 co = output->frames;
  const i128 Q0 = out.popped;
  if (input == nullptr) {
    // Output only: graph blocks are run while the FIFO holds less than the
    // caller block, so a block ends with the one that got it there. The
    // n-th caller block needs P(j) >= Q0 + n c; the smallest such j leaves
    // (Q0 + n c - 1) g = q B f + s and fills c - 1 + ceil((B f - s) / g),
    // most where s is least (a residue modulo gcd(c g, B f)).
    if (co == 0) {
      peaks.output = static_cast<std::uint64_t>(out.ready);
      return peaks;
    }
    const i128 d = gcd128(co * g, B * fo);
    const i128 s = floorMod((Q0 - 1) * g, d);
    peaks.output = std::max(static_cast<std::uint64_t>(out.ready), narrowFill(co - 1 + ceilDiv128(B * fo - s, g)));
    peaks.outputEarly = peaks.output;
    return peaks;
  }

  const i128 fi = input->sampleRate;
  const i128 ci = input->frames;
  if (ci == 0) {
    peaks.output = static_cast<std::uint64_t>(out.ready);  // no graph block runs
    return peaks;
  }
  if (ci * fo != co * fi) {
    // Caller blocks of unequal lengths on the two sides (no engine makes
    // them): the output either grows without end, or it runs dry again and
    // again and primes anew, holding less than a caller block and a graph
    // block before the block that primes it, which brings at most as much
    // again; bounded generously, not worked out to the frame.
    if (ci * fo > co * fi) {
      peaks.output = unbounded;
      return peaks;
    }
    const i128 graphBlock = ceilDiv128(B * fo, g);
    peaks.output = narrowFill(3 * (graphBlock + co));
    return peaks;
  }
  // With input: before the n-th caller block is served the FIFO holds
  // P(j_n) - Q0 - (caller blocks served) c, where j_n counts the graph's
  // blocks since the output side's reset: X / B more than those since the
  // input side's. For the k-th graph block, write (k B - 1) fi - N0 g =
  // q ci g + s; the first caller block that runs it is the (q + 1)-th, and
  // h(n) = P(j_n) - co n there is ceil((s + fi + N0 g + X fi) fo / (fi g))
  // - co: most where s is greatest. Just before the next graph block runs
  // (the q-th caller block for the (k + 1)-th), h is least, at the least s.
  const i128 N0 = in.pushed;
  const i128 X = out.pushed - in.popped;
  const i128 d = gcd128(B * fi, ci * g);
  const i128 r = floorMod(-fi - N0 * g, d);
  const i128 sMost = ci * g - d + r;
  const auto h = [&](i128 s, i128 shift) { return ceilDiv128((s + fi + N0 * g + (X + shift) * fi) * fo, fi * g); };
  const i128 hLeast = h(r, -B);
  // Served from the n*-th caller block on, the FIFO holds h(n) + co n* - Q0
  // before the n-th is served. It is served once it holds a caller block
  // and a graph block (at the caller's rate): after the graph's j0-th block,
  // which the input side runs as its kk-th.
  const i128 graphBlock = ceilDiv128(B * fo, g);
  i128 firstServed = 1;
  if (!out.started) {
    const i128 wanted = Q0 + co + graphBlock;
    const i128 j0 = (wanted - 1) * g / (B * fo) + 1;
    const i128 kk = j0 - X / B;
    if (kk * B > in.popped) firstServed = floorDiv128((kk * B - 1) * fi - N0 * g, ci * g) + 1;
  }
  const auto most = [&](i128 s) {
    const i128 hMost = h(s, 0) - co;
    if (hLeast + co * (firstServed - 1) - Q0 >= 0) return hMost + co * firstServed - Q0;
    // It would run dry (a caller block larger than the one it primed for):
    // each time it primes anew, within ceil((Q0 + graph block - least h) /
    // co) caller blocks of running dry, it holds at most this.
    return hMost - Q0 + co * (1 + ceilDiv128(Q0 + graphBlock - hLeast, co));
  };
  peaks.output = std::max(static_cast<std::uint64_t>(out.ready), narrowFill(most(sMost)));
  // A frame due exactly at the end of a caller block may come out with it,
  // so that a graph block runs a caller block early: s = c g rather than 0.
  const bool early = r == 0 && !positionsExact(input->sampleRate, static_cast<std::uint32_t>(graphSampleRate));
  peaks.outputEarly = early ? std::max(peaks.output, narrowFill(most(ci * g))) : peaks.output;
  return peaks;
}

AudioGraphResampler::SideState AudioGraphResampler::stateOf(const Side& side, const Shape& shape, bool callerToGraph) {
  // A FIFO of another channel count, or a new caller rate, starts afresh.
  const audio::ResamplingFIFO* fifo = side.active;
  if (fifo == nullptr || fifo != side.fifos[shape.channels - 1].get()) return SideState{};
  const auto rate = static_cast<int>(shape.sampleRate);
  if ((callerToGraph ? fifo->getInputSampleRate() : fifo->getOutputSampleRate()) != rate) return SideState{};
  return SideState{static_cast<std::int64_t>(side.pushed), static_cast<std::int64_t>(side.popped),
                   fifo->getNumberOfFramesReady(), side.started};
}

AudioGraphResampler::Shape AudioGraphResampler::shapeOf(const AudioBuffer<float>& buffer) {
  return Shape{buffer.getNumberOfChannels(), buffer.getNumberOfFrames(), buffer.getSampleRate()};
}

AudioGraphResampler::Shape AudioGraphResampler::shapeOf(const AudioBusFormat& format) {
  return Shape{format.numberOfChannels, format.numberOfFrames, format.sampleRate};
}

bool AudioGraphResampler::supportsBusCounts() const {
  if (numberOfInputBuses <= 1 && numberOfOutputBuses <= 1 && numberOfInputBuses + numberOfOutputBuses >= 1)
    return true;
  Logger::error("AudioGraphResampler does not support more than 1 input and 1 output bus.");
  return false;
}

bool AudioGraphResampler::withinLimits(const Shape* input, const Shape* output) const {
  if (bufferSize < 1 || bufferSize > kMaxFrames) {
    Logger::error("[AudioGraphResampler] Block refused: bufferSize must be between 1 and 48000 frames, not " +
                  std::to_string(bufferSize) + ".");
    return false;
  }
  if (graphSampleRate <= 0) {
    Logger::error("[AudioGraphResampler] Block refused: the graph sample rate must be positive, not " +
                  std::to_string(graphSampleRate) + ".");
    return false;
  }
  const auto sideFits = [](const Shape* shape, const char* side) {
    if (shape != nullptr && shape->channels >= 1 && shape->channels <= maxNumberOfChannels &&
        shape->frames <= maxNumberOfFrames && shape->sampleRate != 0)
      return true;
    Logger::error(std::string("[AudioGraphResampler] Block refused: the caller's ") + side +
                  " bus needs a buffer of 1 or 2 channels, at most 48000 frames and a non-zero sample rate.");
    return false;
  };
  if (numberOfInputBuses == 1 && !sideFits(input, "input")) return false;
  if (numberOfOutputBuses == 1 && !sideFits(output, "output")) return false;
  return true;
}

bool AudioGraphResampler::process(AudioBuffer<float>* input, AudioBuffer<float>* output) {
  servedFailure = false;
  if (!supportsBusCounts()) return false;
  if (numberOfInputBuses == 0) input = nullptr;
  if (numberOfOutputBuses == 0) output = nullptr;
  Shape inputShape{}, outputShape{};
  if (input != nullptr) inputShape = shapeOf(*input);
  if (output != nullptr) outputShape = shapeOf(*output);
  if (!withinLimits(input != nullptr ? &inputShape : nullptr, output != nullptr ? &outputShape : nullptr)) return false;

  try {
    if (!configureResamplers(input, output)) return false;
    const auto frames = static_cast<std::uint32_t>(bufferSize);
    const auto rate = static_cast<std::uint32_t>(graphSampleRate);
    bool ok = true;

    if (input != nullptr) {
      ok = pushInputBufferToResampler(*input) && ok;
      AudioBuffer<float> graphInput(input->getNumberOfChannels(), frames, false, rate, inputBlock.getBuffers());
      if (output == nullptr) {
        while (inputSide.active->getNumberOfFramesReady() >= bufferSize) {
          popInputBufferFromResampler(graphInput);
          if (!callProcessCallback(&graphInput, nullptr)) servedFailure = true;
        }
        return ok;
      }
      AudioBuffer<float> graphOutput(output->getNumberOfChannels(), frames, false, rate, outputBlock.getBuffers());
      while (inputSide.active->getNumberOfFramesReady() >= bufferSize) {
        popInputBufferFromResampler(graphInput);
        const bool ran = callProcessCallback(&graphInput, &graphOutput);
        ok = pushGraphOutput(graphOutput, ran) && ok;
      }
    } else {
      AudioBuffer<float> graphOutput(output->getNumberOfChannels(), frames, false, rate, outputBlock.getBuffers());
      const auto wanted = static_cast<int>(output->getNumberOfFrames());
      while (outputSide.active->getNumberOfFramesReady() < wanted) {
        const bool ran = callProcessCallback(nullptr, &graphOutput);
        if (!pushGraphOutput(graphOutput, ran)) {
          ok = false;
          break;
        }
      }
    }

    // Output only: the loop above filled the FIFO as far as needed. With
    // input too, the FIFO is primed first (see the class comment).
    const std::int64_t graphBlock = (static_cast<std::int64_t>(bufferSize) * output->getSampleRate() +
                                     graphSampleRate - 1) / graphSampleRate;
    serveOutput(*output, input != nullptr ? static_cast<int>(graphBlock) : 0);
    return ok;
  } catch (const std::exception& e) {
    // Built in its reserved room (a long text is cut): a throw costs no
    // allocation of ours.
    keepWithin(failureLine, "[AudioGraphResampler] Block failed: ");
    appendWithin(failureLine, e.what());
    Logger::error(failureLine);
    return false;
  }
}

bool AudioGraphResampler::pushGraphOutput(const AudioBuffer<float>& graphOutput, bool ran) {
  Side& side = outputSide;
  const int before = side.active->getNumberOfFramesReady();
  const bool pushed = pushOutputBufferToResampler(graphOutput);
  const int after = side.active->getNumberOfFramesReady();
  if (!ran && after > before) {
    if (side.failedUntil == 0) side.failedFrom = before;
    side.failedUntil = after;
  }
  return pushed;
}

void AudioGraphResampler::serveOutput(AudioBuffer<float>& output, int primingFrames) {
  const int wanted = static_cast<int>(output.getNumberOfFrames());
  const int ready = outputSide.active->getNumberOfFramesReady();
  if (!outputSide.started && ready >= wanted + primingFrames) outputSide.started = true;
  if (!outputSide.started || ready < wanted) {
    outputSide.started = false;
    output.clear();
    return;
  }
  popOutputBufferFromResampler(output);
  // The frames served move the output of refused blocks that much nearer.
  Side& side = outputSide;
  if (side.failedUntil == 0) return;
  servedFailure = side.failedFrom < wanted;
  side.failedFrom = std::max(0, side.failedFrom - wanted);
  side.failedUntil = std::max(0, side.failedUntil - wanted);
  if (side.failedUntil == 0) side.failedFrom = 0;
}

bool AudioGraphResampler::configureResamplers(AudioBuffer<float>* input, AudioBuffer<float>* output) {
  if (input != nullptr &&
      !configureSide(inputSide, input->getNumberOfChannels(), static_cast<int>(input->getSampleRate()),
                     graphSampleRate, true))
    return false;
  if (output != nullptr &&
      !configureSide(outputSide, output->getNumberOfChannels(), graphSampleRate,
                     static_cast<int>(output->getSampleRate()), false))
    return false;
  return true;
}

bool AudioGraphResampler::configureSide(Side& side, std::uint32_t numberOfChannels, int inputRate, int outputRate,
                                        bool followInputRate) {
  std::unique_ptr<audio::ResamplingFIFO>& fifo = side.fifos[numberOfChannels - 1];
  // Only a resampler driven without setNumberOfBuses gets here without its
  // FIFOs; the graph always allocates them at start.
  if (!fifo) fifo = std::make_unique<audio::ResamplingFIFO>(static_cast<int>(numberOfChannels), kFifoFrames);
  try {
    if (side.active != fifo.get()) {
      // Switching to this FIFO: it must behave like a fresh one, whatever it
      // held when it was last used.
      side.active = nullptr;
      side.started = false;
      side.failedFrom = side.failedUntil = 0;
      side.pushed = side.popped = 0;
      fifo->reset();
      fifo->setRatio(inputRate, outputRate);
      fifo->reset();
      side.active = fifo.get();
      restartProgress();
      return true;
    }
    const bool rateChanged =
        followInputRate ? fifo->getInputSampleRate() != inputRate : fifo->getOutputSampleRate() != outputRate;
    if (rateChanged) {
      fifo->setRatio(inputRate, outputRate);
      fifo->reset();
      side.started = false;
      side.failedFrom = side.failedUntil = 0;
      side.pushed = side.popped = 0;
      restartProgress();
    }
    return true;
  } catch (const std::exception& e) {
    Logger::error("[AudioGraphResampler] Could not convert from " + std::to_string(inputRate) + " Hz to " +
                  std::to_string(outputRate) + " Hz: " + e.what());
    return false;
  }
}

int AudioGraphResampler::push(audio::ResamplingFIFO& fifo, const AudioBuffer<float>& buffer) {
  const auto frames = static_cast<int>(buffer.getNumberOfFrames());
  const float* samples = buffer.getReadPointer(0);
  if (buffer.getNumberOfChannels() > 1 && !buffer.getIsInterleaved()) {
    AudioBuffer<float> staging(buffer.getNumberOfChannels(), buffer.getNumberOfFrames(), buffer.getSampleRate(),
                               interleaveScratch.getBuffer());
    interleave(buffer, staging);
    samples = interleaveScratch.getBuffer();
  }
  const int taken = fifo.pushBuffer(samples, frames);
  if (taken < frames) Logger::error("[AudioGraphResampler] Could not push audio to FIFO. Use a larger buffer size.");
  return taken;
}

void AudioGraphResampler::pop(audio::ResamplingFIFO& fifo, AudioBuffer<float>& buffer) {
  const auto frames = static_cast<int>(buffer.getNumberOfFrames());
  if (buffer.getNumberOfChannels() == 1 || buffer.getIsInterleaved()) {
    fifo.popBuffer(buffer.getWritePointer(0), frames);
    return;
  }
  fifo.popBuffer(interleaveScratch.getBuffer(), frames);
  const AudioBuffer<float> staging(buffer.getNumberOfChannels(), buffer.getNumberOfFrames(), buffer.getSampleRate(),
                                   interleaveScratch.getBuffer());
  deinterleave(staging, buffer);
}

bool AudioGraphResampler::pushInputBufferToResampler(const AudioBuffer<float>& buffer) {
  const int taken = push(*inputSide.active, buffer);
  inputSide.frames += static_cast<std::uint64_t>(taken);
  inputSide.pushed += static_cast<std::uint64_t>(taken);
  return taken == static_cast<int>(buffer.getNumberOfFrames());
}

void AudioGraphResampler::popInputBufferFromResampler(AudioBuffer<float>& buffer) {
  pop(*inputSide.active, buffer);
  graphFramesTaken += buffer.getNumberOfFrames();
  inputSide.popped += buffer.getNumberOfFrames();
}

bool AudioGraphResampler::pushOutputBufferToResampler(const AudioBuffer<float>& buffer) {
  const int taken = push(*outputSide.active, buffer);
  outputSide.pushed += static_cast<std::uint64_t>(taken);
  return taken == static_cast<int>(buffer.getNumberOfFrames());
}

void AudioGraphResampler::popOutputBufferFromResampler(AudioBuffer<float>& buffer) {
  pop(*outputSide.active, buffer);
  outputSide.frames += buffer.getNumberOfFrames();
  outputSide.popped += buffer.getNumberOfFrames();
}

bool AudioGraphResampler::callProcessCallback(AudioBuffer<float>* input, AudioBuffer<float>* output) {
  AudioBusArray<1> inputList;
  AudioBusArray<1> outputList;
  AudioBusArray<0> noBuses;
  if (input != nullptr) inputList.getBus(0).setBuffer(input);
  if (output != nullptr) outputList.getBus(0).setBuffer(output);
  AudioBusList& inputs = numberOfInputBuses >= 1 ? static_cast<AudioBusList&>(inputList) : noBuses;
  AudioBusList& outputs = numberOfOutputBuses >= 1 ? static_cast<AudioBusList&>(outputList) : noBuses;
  const bool ran = processCallback && processCallback(inputs, outputs);
  // A block the graph refused leaves its output block as the last one was;
  // silence is pushed on instead of repeating stale audio.
  if (!ran && output != nullptr) output->clear();
  return ran;
}

}  // namespace orvane
