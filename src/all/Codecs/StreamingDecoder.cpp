/*
 * Picks the WAV, MP3 or Ogg decoder by the caller's codec, without looking at the file's contents;
 * a codec outside these three is logged and gives null with `reason` left as it was.
 */
#include "Codecs/StreamingDecoder.h"

#include "Codecs/Mp3Decoder.h"
#include "Codecs/OggDecoder.h"
#include "Codecs/WavDecoder.h"
#include "Logging/Logger.h"

namespace orvane {

std::unique_ptr<StreamingDecoder> StreamingDecoder::open(const std::string& path, Codec codec, std::string* reason) {
  switch (codec) {
    case Codec::WAV: return WavDecoder::openStream(path, reason);
    case Codec::MP3: return Mp3Decoder::openStream(path, reason);
    case Codec::OGG: return OggDecoder::openStream(path, reason);
    case Codec::APPLE: break;
  }
  Logger::error("Unsupported recording format.");
  return nullptr;
}

}  // namespace orvane
