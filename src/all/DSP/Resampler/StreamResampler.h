#pragma once
// A thin wrapper of one libsamplerate linear converter for any channel count
// that reports every failure as an exception.
//
// The ratio is output rate / input rate; both rates must be set before the
// first process call. The converter's state persists until reset(). However
// the input is cut into calls, one frame per call included, the output is
// what one call over all of it gives: the converter interpolates only between
// frames it was given, never from memory before `input`
// (LinearConverterHistory.h).
//
// Threads: one thread at a time (the graph's processing thread for the
// resampling FIFOs). process and reset neither allocate nor lock; the failure
// texts are literals.

#include <memory>

namespace orvane::resampler {

class StreamResampler {
 public:
  /// Throws std::runtime_error "Failed to create SRC state" when libsamplerate
  /// cannot make the converter (for example for a channel count below 1).
  explicit StreamResampler(int numberOfChannels);
  ~StreamResampler();

  StreamResampler(const StreamResampler&) = delete;
  StreamResampler& operator=(const StreamResampler&) = delete;

  int getNumberOfChannels() const;
  /// 0 until set.
  int getInputSampleRate() const;
  int getOutputSampleRate() const;
  double getRatio() const;

  /// When either rate differs from the stored one, stores both and the ratio;
  /// a ratio libsamplerate does not accept (outside 1/256 to 256, or from a
  /// rate of 0) throws std::runtime_error "Invalid SRC ratio" and keeps the old
  /// rates and ratio.
  void setRatio(int inputSampleRate, int outputSampleRate);

  /// One converter call over interleaved frames. Throws std::runtime_error
  /// "Input and output sample rates must be set before processing" or
  /// "Failed to process SRC data".
  void process(const float* input, int numberOfInputFrames, float* output, int maxNumberOfOutputFrames, bool endOfInput,
               long& inputFramesUsed, long& outputFramesGenerated);

  /// Clears the converter state; rates and ratio are kept. Throws
  /// std::runtime_error "Failed to reset SRC state".
  void reset();

  /// reset(), then `frame` (one interleaved frame) is where the output
  /// starts: output k is the input at instant k / ratio, with `frame` at
  /// instant 0 and the next input's first frame at instant 1. After a plain
  /// reset the converter takes its first input frame as the frame before it,
  /// so output k is the input at instant k / ratio - 1 (the first frame held
  /// until instant 1): one input frame late. Throws as reset and process do.
  void restartFrom(const float* frame);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace orvane::resampler
