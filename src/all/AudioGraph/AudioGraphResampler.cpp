#include "AudioGraph/AudioGraphResampler.h"

#include <algorithm>
#include <exception>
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
      if (!side.fifos[c]) side.fifos[c] = std::make_unique<audio::ResamplingFIFO>(c + 1, kMaxFrames);
    side.active = nullptr;
    side.started = false;
    side.failedFrom = side.failedUntil = 0;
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
  const auto ceilDiv = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
  const std::uint64_t capacity = maxNumberOfFrames;
  const auto graphRate = static_cast<std::uint64_t>(graphSampleRate);
  const auto graphFrames = static_cast<std::uint64_t>(bufferSize);
  if (input != nullptr) {
    // The input FIFO holds what is left after the last graph block (less
    // than one) when a caller block adds to it.
    const std::uint64_t callerBlock = ceilDiv(std::uint64_t{input->frames} * graphRate, input->sampleRate);
    const std::uint64_t needed = graphFrames + callerBlock;
    if (needed > capacity) {
      Logger::error("[AudioGraphResampler] The caller's blocks of " + std::to_string(input->frames) + " frames at " +
                    std::to_string(input->sampleRate) + " Hz come to " + std::to_string(callerBlock) +
                    " frames at the graph's " + std::to_string(graphRate) + " Hz: with the graph's blocks of " +
                    std::to_string(graphFrames) + " frames the input FIFO would have to hold " +
                    std::to_string(needed) + " frames, more than its " + std::to_string(capacity) + ".");
      return false;
    }
  }
  if (output != nullptr) {
    // Output only, the FIFO is topped up one graph block at a time until it
    // holds a caller block: it holds less than one of each. With input, the
    // graph blocks come as the input fills them, and the caller is served
    // once the FIFO holds a graph block and a caller block (see above): it
    // holds less until then, and the caller block that starts it brings less
    // than one of each again (the input left over and its own); from then on
    // the FIFO and the input left over stay at what they held then. So it
    // must hold up to twice a graph block and a caller block.
    const std::uint64_t graphBlock = ceilDiv(graphFrames * output->sampleRate, graphRate);
    const std::uint64_t callerBlock = output->frames;
    const std::uint64_t needed = (graphBlock + callerBlock) * (input != nullptr ? 2 : 1);
    if (needed > capacity) {
      Logger::error("[AudioGraphResampler] The graph's blocks of " + std::to_string(graphFrames) + " frames at " +
                    std::to_string(graphRate) + " Hz come to " + std::to_string(graphBlock) + " frames at the caller's " +
                    std::to_string(output->sampleRate) + " Hz: with the caller's blocks of " +
                    std::to_string(callerBlock) + " frames the output FIFO would have to hold " +
                    std::to_string(needed) + " frames, more than its " + std::to_string(capacity) + ".");
      return false;
    }
  }
  return true;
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
  if (!fifo) fifo = std::make_unique<audio::ResamplingFIFO>(static_cast<int>(numberOfChannels), kMaxFrames);
  try {
    if (side.active != fifo.get()) {
      // Switching to this FIFO: it must behave like a fresh one, whatever it
      // held when it was last used.
      side.active = nullptr;
      side.started = false;
      side.failedFrom = side.failedUntil = 0;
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
  return taken == static_cast<int>(buffer.getNumberOfFrames());
}

void AudioGraphResampler::popInputBufferFromResampler(AudioBuffer<float>& buffer) {
  pop(*inputSide.active, buffer);
  graphFramesTaken += buffer.getNumberOfFrames();
}

bool AudioGraphResampler::pushOutputBufferToResampler(const AudioBuffer<float>& buffer) {
  return push(*outputSide.active, buffer) == static_cast<int>(buffer.getNumberOfFrames());
}

void AudioGraphResampler::popOutputBufferFromResampler(AudioBuffer<float>& buffer) {
  pop(*outputSide.active, buffer);
  outputSide.frames += buffer.getNumberOfFrames();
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
