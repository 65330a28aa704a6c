#pragma once
// Converts a stream of interleaved float frames from one sample rate to
// another into a FIFO, so that blocks pushed in at one rate can be taken out,
// block by block, at the other. The graph-rate resampler keeps one on each
// side of a graph that runs at its own rate.
//
// pushBuffer returns how many input frames it used; a return below the frames
// pushed means the FIFO had no room for the rest (an overflow for the caller).
// popBuffer takes exactly the frames asked for or throws "FIFO underflow";
// callers check getNumberOfFramesReady first.
//
// Threads: one thread at a time (the graph's processing thread). Pushing and
// popping allocate nothing and take no lock; a push never spins, it stops as
// soon as the converter makes no progress.

#include <memory>

namespace orvane::audio {

class ResamplingFIFO {
 public:
  /// A FIFO of maxNumberOfFrames frames of numberOfChannels channels; the rates
  /// start unset. Requires "numberOfChannels > 0" and "maxNumberOfFrames > 0"
  /// (std::invalid_argument).
  ResamplingFIFO(int numberOfChannels, int maxNumberOfFrames);
  ~ResamplingFIFO();

  ResamplingFIFO(const ResamplingFIFO&) = delete;
  ResamplingFIFO& operator=(const ResamplingFIFO&) = delete;

  int getNumberOfChannels() const;
  int getMaxNumberOfFrames() const;
  int getInputSampleRate() const;
  int getOutputSampleRate() const;
  /// Whole frames waiting in the FIFO.
  int getNumberOfFramesReady() const;

  /// Sets the converter's rates (std::runtime_error "Invalid SRC ratio" keeps
  /// the old ones); a change of the output rate empties the FIFO and resets the
  /// converter, a change of the input rate alone keeps what is queued.
  void setRatio(int inputSampleRate, int outputSampleRate);
  /// Resets the converter and empties the FIFO.
  void reset();

  /// Converts input frames into the FIFO; returns the input frames used.
  int pushBuffer(const float* input, int numberOfFrames);
  /// Moves numberOfFrames frames out, or throws std::runtime_error
  /// "FIFO underflow" and takes nothing.
  void popBuffer(float* output, int numberOfFrames);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace orvane::audio
