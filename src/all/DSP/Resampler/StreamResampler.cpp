/*
 * Wraps one libsamplerate linear converter together with a history object, and the two move in
 * step. The rates have to be set first, because processing refuses to run while either is 0. Each
 * call then passes the input through the history, runs the converter, and tells the history how
 * much was used. Resetting clears both, and restarting from a frame is a reset followed by an
 * ordinary call that has no output room.
 */
#include "DSP/Resampler/StreamResampler.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "DSP/Resampler/LinearConverterHistory.h"

namespace orvane::resampler {

struct StreamResampler::Impl {
  // The history is built before the constructor body can reject a bad count, so the count is
  // raised to 1 here; a negative one would otherwise convert to a huge unsigned number.
  explicit Impl(int numberOfChannels) : history(static_cast<unsigned>(std::max(numberOfChannels, 1))) {}

  SRC_STATE* state = nullptr;
  // The frame before the converter's input (see LinearConverterHistory.h).
  LinearConverterHistory history;
  double ratio = 0.0;
  int inputSampleRate = 0;
  int outputSampleRate = 0;
};

StreamResampler::StreamResampler(int numberOfChannels) : impl(std::make_unique<Impl>(numberOfChannels)) {
  int error = 0;
  // libsamplerate asserts on a channel count below 1 instead of reporting it.
  if (numberOfChannels >= 1) impl->state = src_new(SRC_LINEAR, numberOfChannels, &error);
  // The destructor does not run after this throw; the unique_ptr alone frees Impl, and there is no
  // converter to delete.
  if (impl->state == nullptr) throw std::runtime_error("Failed to create SRC state");
}

StreamResampler::~StreamResampler() { src_delete(impl->state); }

int StreamResampler::getNumberOfChannels() const { return src_get_channels(impl->state); }
int StreamResampler::getInputSampleRate() const { return impl->inputSampleRate; }
int StreamResampler::getOutputSampleRate() const { return impl->outputSampleRate; }
double StreamResampler::getRatio() const { return impl->ratio; }

void StreamResampler::setRatio(int inputSampleRate, int outputSampleRate) {
  if (inputSampleRate == impl->inputSampleRate && outputSampleRate == impl->outputSampleRate) return;
  // For example, 44100 in and 48000 out gives about 1.088, so 441 input frames make about 480.
  const double ratio = static_cast<double>(outputSampleRate) / static_cast<double>(inputSampleRate);
  // 0 / 0 is NaN, which libsamplerate's own range check lets through.
  if (!std::isfinite(ratio) || !src_is_valid_ratio(ratio)) throw std::runtime_error("Invalid SRC ratio");
  // Stored only once the ratio has passed, so a throw leaves all three values matching each other.
  impl->inputSampleRate = inputSampleRate;
  impl->outputSampleRate = outputSampleRate;
  impl->ratio = ratio;
}

void StreamResampler::process(const float* input, int numberOfInputFrames, float* output, int maxNumberOfOutputFrames,
                              bool endOfInput, long& inputFramesUsed, long& outputFramesGenerated) {
  if (impl->inputSampleRate == 0 || impl->outputSampleRate == 0)
    throw std::runtime_error("Input and output sample rates must be set before processing");
  SRC_DATA data{};
  data.data_in = impl->history.input(input, numberOfInputFrames);
  data.data_out = output;
  data.input_frames = numberOfInputFrames;
  // Both limits count frames, not samples: the buffers hold this many times the channel count.
  data.output_frames = maxNumberOfOutputFrames;
  data.end_of_input = endOfInput ? 1 : 0;
  data.src_ratio = impl->ratio;
  // A failure throws before the history and the caller's two counts are touched.
  if (src_process(impl->state, &data) != 0) throw std::runtime_error("Failed to process SRC data");
  // The converter may stop early when the output is full, so the history needs the used count as
  // well as the offered one.
  impl->history.consumed(input, numberOfInputFrames, data.input_frames_used);
  inputFramesUsed = data.input_frames_used;
  outputFramesGenerated = data.output_frames_gen;
}

void StreamResampler::reset() {
  if (src_reset(impl->state) != 0) throw std::runtime_error("Failed to reset SRC state");
  impl->history.reset();
}

void StreamResampler::restartFrom(const float* frame) {
  reset();
  // With no room for output the converter only takes the frame as the one
  // before its input (and LinearConverterHistory keeps it as that), using
  // none of it.
  float noRoom = 0.0f;
  long used = 0;
  long made = 0;
  // Throws if no rates are set yet, and by then the reset has already happened.
  process(frame, 1, &noRoom, 0, false, used, made);
}

}  // namespace orvane::resampler
