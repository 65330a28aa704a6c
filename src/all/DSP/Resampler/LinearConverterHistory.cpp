#include "DSP/Resampler/LinearConverterHistory.h"

#include <algorithm>

namespace orvane::resampler {

LinearConverterHistory::LinearConverterHistory(unsigned numberOfChannels)
    : numberOfChannels(std::max(numberOfChannels, 1u)), frames(2 * this->numberOfChannels) {}

const float* LinearConverterHistory::input(const float* input, long count) {
  if (input == nullptr || count <= 0) return input;
  float* const history = frames.data();
  // A fresh converter takes its first frame as the one before it.
  if (fresh) std::copy_n(input, numberOfChannels, history);
  if (count != 1) return input;
  float* const frame = history + numberOfChannels;
  std::copy_n(input, numberOfChannels, frame);
  return frame;
}

void LinearConverterHistory::consumed(const float* input, long count, long used) {
  if (input == nullptr || count <= 0) return;
  // The converter has now taken its first frame; from here on it keeps the
  // last frame it used.
  fresh = false;
  used = std::min(used, count);
  if (used > 0)
    std::copy_n(input + static_cast<std::size_t>(used - 1) * numberOfChannels, numberOfChannels, frames.data());
}

}  // namespace orvane::resampler
