/*
 * Judges two WAV files by their decoded samples and not their bytes, so files with different
 * headers or sample formats can still match; the file version reads both and hands them to the
 * in-memory one.
 */
#include "Codecs/WavComparator.h"

#include "AudioBuffer/AudioComparison.h"
#include "Codecs/WavDecoder.h"
#include "FileSystem/FileReader.h"
#include "Logging/Logger.h"

namespace orvane {

bool compareWavData(std::vector<std::uint8_t>& a, std::vector<std::uint8_t>& b) {
  std::vector<float> samplesA, samplesB;
  unsigned rateA = 0, channelsA = 0, rateB = 0, channelsB = 0;
  // Both sides are decoded before either result is tested, so two bad inputs each log.
  const bool decodedA = WavDecoder::decode(a, samplesA, rateA, channelsA);
  const bool decodedB = WavDecoder::decode(b, samplesB, rateB, channelsB);
  return decodedA && decodedB && compareAudioData(samplesA, rateA, channelsA, samplesB, rateB, channelsB);
}

bool compareWavFiles(const std::string& pathA, const std::string& pathB) {
  Logger::debug("[WavComparator] Comparing wav files: \n\t - " + pathA + "\n\t - " + pathB);
  std::vector<std::uint8_t> a = FileReader::read(pathA);
  std::vector<std::uint8_t> b = FileReader::read(pathB);
  return compareWavData(a, b);
}

}  // namespace orvane
