#pragma once
// A bus: a borrowed AudioBuffer<float> plus a format of its own.
//
// A bus without a buffer is not connected: nodes never read or write it, an
// unconnected input counts as silence and an unconnected output is skipped.
// The bus's own format, when set, overrides what the buffer says; otherwise the
// buffer's shape is the format.
//
// Threads: a bus belongs to one node or graph and is used on the thread that
// runs the graph. Nothing here allocates or locks.

#include "AudioBuffer/AudioBuffer.h"
#include "AudioGraph/AudioBusFormat/AudioBusFormat.h"

namespace orvane {

class AudioBus {
 public:
  /// Not connected, unset format.
  AudioBus() = default;
  /// The buffer is borrowed and may be null (not connected); the own format is unset.
  explicit AudioBus(AudioBuffer<float>* buffer) : buffer(buffer) {}

  /// The own format when set; else the buffer's (rate, channels, frames); else unset.
  AudioBusFormat getFormat() const;
  void setFormat(const AudioBusFormat& newFormat) { format = newFormat; }

  AudioBuffer<float>* getBuffer() const { return buffer; }
  /// Replaces the buffer pointer; the own format is left alone.
  void setBuffer(AudioBuffer<float>* newBuffer) { buffer = newBuffer; }
  bool isConnected() const { return buffer != nullptr; }

  /// Zero-fills the buffer; a bus without a buffer is left as it is.
  void clear() const;
  /// Copies the other bus's buffer (shape-checked by AudioBuffer::copyFrom,
  /// sample rate included); when the other bus has no buffer this one is
  /// cleared. A bus without a buffer receives nothing.
  void copyFrom(const AudioBus& other) const;

 private:
  AudioBuffer<float>* buffer = nullptr;
  AudioBusFormat format;
};

}  // namespace orvane
