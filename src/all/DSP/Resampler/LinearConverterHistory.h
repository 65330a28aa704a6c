#pragma once
// The frame before the input of libsamplerate's linear converter.
//
// Handed a single input frame, the linear converter interpolates from the
// frame just before its input pointer (data_in[-channels]) instead of from the
// last frame it consumed, which its own state holds: it assumes each call's
// input follows the previous call's input in memory. With two or more frames
// it steps past the first frame before it reads the one before, so only
// one-frame calls read outside their input. Such a call would read memory
// before the caller's buffer and interpolate from whatever lies there.
//
// LinearConverterHistory keeps the last frame the converter consumed and
// hands a one-frame call a copy of its frame with that history in front, so
// the read lands on the value the converter meant, inside a store of our own.
// After construction and after reset() the converter takes its first input
// frame as the frame before it, and so does the history.
//
// Use, around each src_process call on one converter:
//
//   data.data_in = history.input(input, frames);
//   if (src_process(state, &data) == 0) history.consumed(input, frames, data.input_frames_used);
//
// and history.reset() with every src_reset.
//
// Threads: the converter's. Only the constructor allocates.

#include <cstddef>
#include <vector>

namespace orvane::resampler {

class LinearConverterHistory {
 public:
  /// A history for a converter of numberOfChannels (at least 1) channels.
  explicit LinearConverterHistory(unsigned numberOfChannels);

  /// As the converter after src_reset: the next input's first frame stands
  /// before it.
  void reset() { fresh = true; }

  /// The pointer to hand the converter for `frames` frames of interleaved
  /// `input`: `input` itself, or for one frame a copy behind the history.
  const float* input(const float* input, long frames);

  /// After a converter call over `frames` frames of `input` that used `used`
  /// of them: the last used frame becomes the history.
  void consumed(const float* input, long frames, long used);

 private:
  std::size_t numberOfChannels;
  // The history frame, then room for the one frame of a one-frame call.
  std::vector<float> frames;
  bool fresh = true;
};

}  // namespace orvane::resampler
