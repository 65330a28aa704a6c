#pragma once
// Brings every part of a decoded stream to the format of its first part, for
// streams whose parts may differ in sample rate or channel count: the links of
// a chained Ogg Vorbis stream, MP3 files joined end to end. A decoder hands
// over each decoded piece with the format it was decoded in, and takes back
// converted samples a bounded amount at a time:
//
//   PartConverter converter(2, 44100);                    // the first part's format
//   converter.take(piece, frames, 1, 8000, startsPart);   // a piece of a mono 8 kHz part
//   while (std::size_t n = converter.give(out, room)) use(out, n);
//   ...
//   converter.finish();                                   // end of stream: the last part's tail
//   while (std::size_t n = converter.give(out, room)) use(out, n);
//
// Channels: a mono part goes to both sides of a stereo target; a stereo part
// of a mono target is averaged (conversion::multichannelToMonoInterleaved,
// normalised), as the player mixes stereo down.
//
// Rate: a part at another rate goes through a linear converter of its own
// (resampler::StreamResampler), restarted on the part's first frame. A part
// of n frames at rate r gives exactly ceil(n x R / r) frames at the target
// rate R, one for each instant of the target rate that falls within the
// part, so the parts' durations add up to the sample, whatever the sizes of
// the pieces. Each frame is in place too: output frame k of the part is the
// part at its own instant k x r / R, linearly interpolated between the two
// source frames around it, from the first frame at instant 0 to the last
// frame at instant n - 1, which then holds for the instants after it up to
// the part's end. A part already at the target rate passes through sample
// for sample.
//
// A piece of a new format always starts a new part; `startsPart` also starts
// one for a piece in the same format (a new link, a new file joined on), so
// the converter never interpolates across the seam between two recordings.
//
// Memory: one piece (at most maxPieceSamples samples, twice that once widened
// to stereo) and the converter's state, whatever the length of the stream.
//
// Threads: one thread at a time (the decoder's caller). take, give and finish
// do not allocate.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

namespace resampler {
class StreamResampler;
}

class PartConverter {
 public:
  /// The most samples one piece may hold.
  static constexpr std::size_t maxPieceSamples = 8192;

  /// The target format, the first part's: 1 or 2 channels (else
  /// std::invalid_argument "numberOfChannels is 1 or 2").
  PartConverter(unsigned numberOfChannels, unsigned sampleRate);
  ~PartConverter();

  PartConverter(const PartConverter&) = delete;
  PartConverter& operator=(const PartConverter&) = delete;

  unsigned getNumberOfChannels() const { return numberOfChannels; }
  unsigned getSampleRate() const { return sampleRate; }

  /// A part at `rate` can be brought to the target rate: the same rate, or a
  /// ratio the linear converter accepts (1/256 to 256).
  bool canConvertFrom(unsigned rate) const;

  /// Hands over the next piece: `frames` interleaved frames of `channels`
  /// samples at `rate`, copied. Call it once `give` has answered 0 (the piece
  /// before has been given out in full). Throws std::invalid_argument for 0 or
  /// more than 2 channels, more than maxPieceSamples samples, a rate
  /// canConvertFrom refuses, or a piece taken after finish.
  void take(const float* samples, std::size_t frames, unsigned channels, unsigned rate, bool startsPart);

  /// Ends the last part; its tail follows in `give`.
  void finish();

  /// Writes up to `room` samples (whole frames of the target's channels) to
  /// `out` and returns how many it wrote: 0 once everything taken (and, after
  /// finish, every tail) has been given out. Never throws.
  std::size_t give(float* out, std::size_t room) noexcept;

 private:
  void giveFrames(float* out, std::size_t frames, std::size_t& written);
  // Writes the tail of the part that is ending, up to `frames` frames; true
  // once the part has reached its length.
  bool giveTail(float* out, std::size_t frames, std::size_t& written);
  void startPart();

  unsigned numberOfChannels;
  unsigned sampleRate;
  std::unique_ptr<resampler::StreamResampler> converter;
  // The piece in the target's channel layout after one frame of history (the
  // frame before it), and how far it has been given.
  std::vector<float> piece;
  std::size_t pieceFrames = 0;
  std::size_t pieceUsed = 0;
  // The part being given out: its rate (0 before the first) and frame counts.
  unsigned partRate = 0;
  unsigned partChannels = 0;
  std::uint64_t partFramesTaken = 0;
  std::uint64_t partFramesOut = 0;
  // The converter starts on the part's next frame (the part's first).
  bool converterStarting = false;
  // The last frame the converter took: the part's tail holds it.
  std::vector<float> lastFrame;
  // The part before the current piece still owes its tail.
  bool partEnding = false;
  // The current piece opens a part, at this rate, once the tail is out.
  bool pieceStartsPart = false;
  unsigned pieceRate = 0;
  unsigned pieceChannels = 0;
  bool finished = false;
};

}  // namespace orvane
