#pragma once
// Reading and decoding a whole sound file into memory, as the memory sources
// of the players do: the audio player's memory source and the synchronized
// player's sound. Each passes its own log tag ("[AudioPlayerMemorySource]",
// "[AudioMemorySource]"), so the messages name the class that asked.
//
// Threads: control threads only (file I/O, whole files in memory).

#include <cstdint>
#include <string>
#include <vector>

#include "Codecs/Codec.h"

namespace orvane {

/// The bytes of a sound file. Logs "<tag> decode: <path>" at debug level;
/// Codec::APPLE throws std::runtime_error "Apple decoder is not available";
/// a path that cannot be read logs "<tag> Cannot read file at path: <path>"
/// at error level and throws a SoundLoadError "Path not readable" with the
/// system's reason ("No such file or directory", "Permission denied"). A
/// path that opens but is no regular file (a directory) reads as no bytes,
/// with why in `unreadable` (when given; emptied otherwise).
std::vector<std::uint8_t> readSoundFile(const std::string& path, Codec codec, const std::string& logTag,
                                        std::string* unreadable = nullptr);

/// Appends the interleaved samples of a whole file to `samples` through the
/// codec's decoder (Codec::OGG, Codec::MP3, Codec::WAV; any other codec logs
/// "Unsupported recording format." at error level) and sets the rate and
/// channel count. False also, logged with the tag, for a sound a player
/// cannot play (not 1 or 2 channels at a rate in (0, maxSourceSampleRate])
/// and for more frames than 32 bits count; the rate and channel count are
/// then left as they were. For a sound a player cannot play, `refusal`
/// (when given) receives why (unplayableFormatReason); for bytes the
/// decoder refuses, `failure` (when given) receives the decoder's reason
/// ("not a WAV file (no RIFF header)"). Both are emptied otherwise.
bool decodeSound(const std::vector<std::uint8_t>& bytes, Codec codec, const std::string& logTag,
                 std::vector<float>& samples, std::uint32_t& sampleRate, std::uint32_t& numberOfChannels,
                 std::string* refusal = nullptr, std::string* failure = nullptr);

}  // namespace orvane
