/*
 * Expands each mu-law byte through ulawToLinear and scales it by 1 / 32767, leaving `samples`
 * untouched when the input is empty.
 */
#include "Codecs/ULawDecoder.h"

#include "Conversion/SampleConversion.h"

namespace orvane {

bool ULawDecoder::decode(const std::vector<std::uint8_t>& bytes, std::vector<float>& samples) {
  if (bytes.empty()) return false;
  samples.resize(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    samples[i] = static_cast<float>(conversion::ulawToLinear(bytes[i])) / 32767.0f;
  return true;
}

}  // namespace orvane
