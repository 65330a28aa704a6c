/*
 * Loads a whole sound in two steps: readSoundFile fetches the bytes, then decodeSound passes them
 * to the codec's decoder and checks that the result can be played. Nothing is kept between the
 * calls, so the caller carries the bytes from one to the other. An unreadable path ends in an
 * exception, while a sound that cannot be decoded or played gives false.
 */
#include "AudioPlayer/Sources/SoundFileDecoding.h"

#include <limits>
#include <stdexcept>

#include "AudioPlayer/Sources/AudioPlayerSource.h"
#include "Codecs/Mp3Decoder.h"
#include "Codecs/OggDecoder.h"
#include "Codecs/WavDecoder.h"
#include "FileSystem/FileReader.h"
#include "Logging/Logger.h"

namespace orvane {

std::vector<std::uint8_t> readSoundFile(const std::string& path, Codec codec, const std::string& logTag,
                                        std::string* unreadable) {
  // Cleared before anything can throw, so a string reused from an earlier load cannot keep an old
  // reason.
  if (unreadable != nullptr) unreadable->clear();
  Logger::debug(logTag + " decode: " + path);
  if (codec == Codec::APPLE) throw std::runtime_error("Apple decoder is not available");
  if (!FileReader::isReadable(path)) {
    Logger::error(logTag + " Cannot read file at path: " + path);
    throw SoundLoadError("Path not readable", FileReader::whyUnreadable(path));
  }
  std::vector<std::uint8_t> bytes = FileReader::read(path);
  // A directory reads as nothing; that, not what decoding nothing gives, is why it fails.
  if (bytes.empty() && unreadable != nullptr) *unreadable = FileReader::whyUnreadable(path);
  return bytes;
}

bool decodeSound(const std::vector<std::uint8_t>& bytes, Codec codec, const std::string& logTag,
                 std::vector<float>& samples, std::uint32_t& sampleRate, std::uint32_t& numberOfChannels,
                 std::string* refusal, std::string* failure) {
  if (refusal != nullptr) refusal->clear();
  if (failure != nullptr) failure->clear();
  // The decoder fills these locals, so the caller's rate and channel count change only on success.
  // The samples go straight into the caller's vector and may be there even when the answer is
  // false.
  unsigned rate = 0;
  unsigned channels = 0;
  bool decoded = false;
  switch (codec) {
    case Codec::OGG: decoded = OggDecoder::decodeWithReason(bytes, samples, rate, channels, failure); break;
    case Codec::MP3: decoded = Mp3Decoder::decodeWithReason(bytes, samples, rate, channels, failure); break;
    case Codec::WAV: decoded = WavDecoder::decodeWithReason(bytes, samples, rate, channels, failure); break;
    default: Logger::error("Unsupported recording format."); return false;
  }
  if (!decoded) return false;
  // The players convert mono and stereo only, and a rate of 0 would divide
  // by zero in every position.
  if (!isPlayableFormat(channels, rate)) {
    Logger::error(logTag + " Unsupported audio format: " + std::to_string(channels) + " channels at " +
                  std::to_string(rate) + " Hz.");
    if (refusal != nullptr) *refusal = unplayableFormatReason(channels, rate);
    return false;
  }
  // Ten stereo samples are five frames. The format check above has already ruled out a division by
  // 0 channels.
  if (samples.size() / channels > std::numeric_limits<std::uint32_t>::max()) {
    Logger::error(logTag + " The sound has too many frames.");
    return false;
  }
  sampleRate = rate;
  numberOfChannels = channels;
  return true;
}

}  // namespace orvane
