#pragma once
// Indexed lists of bus formats, as a node sees the formats of its inputs or
// outputs during negotiation.
//
// AudioBusFormatList is the abstract interface; AudioBusFormatArray<N> (N = 0
// to 4) holds a fixed number of formats, AudioBusFormatVector a number chosen
// at run time. The static matchBusFormats operations implement the usual
// negotiation rule for multi-bus nodes: every set entry must agree, and the
// agreed format is written into every entry.
//
// Threads: a list belongs to one node or graph and is used on the thread that
// runs the graph or, while the graph is stopped, on the control thread. Only
// the vector constructors allocate.

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioGraph/AudioBusFormat/AudioBusFormat.h"

namespace orvane {

class AudioBusFormatList {
 public:
  virtual ~AudioBusFormatList() = default;
  virtual unsigned getNumberOfBuses() const = 0;
  /// Requires "busIndex < busFormats.size()" (std::out_of_range).
  virtual AudioBusFormat& getBusFormat(unsigned busIndex) const = 0;
  /// The lists below require "getNumberOfBuses() == other.getNumberOfBuses()"
  /// (std::invalid_argument) and copy every entry; the base copies nothing.
  virtual AudioBusFormatList& operator=(const AudioBusFormatList& other);

  /// Resets every entry.
  void reset();
  /// Every entry set (true for an empty list).
  bool isSet() const;
  /// At least one entry set (false for an empty list).
  bool isPartlySet() const;
  bool operator==(const AudioBusFormatList& other) const;
  bool operator!=(const AudioBusFormatList& other) const { return !(*this == other); }
  /// "[" + the entries' texts joined by ", " + "]".
  std::string toString() const;

  /// Every set entry must equal the first set one (else false, nothing
  /// written); that one is then written into every entry. True also when no
  /// entry is set.
  static bool matchBusFormats(AudioBusFormatList& list);
  /// The same over the inputs followed by the outputs, except that two lists
  /// without any set entry do not match (false).
  static bool matchBusFormats(AudioBusFormatList& inputs, AudioBusFormatList& outputs);

 protected:
  AudioBusFormatList() = default;
  AudioBusFormatList(const AudioBusFormatList&) = default;
  void copyEntriesFrom(const AudioBusFormatList& other);
};

template <std::size_t N>
class AudioBusFormatArray : public AudioBusFormatList {
  static_assert(N <= 4, "fixed format lists hold at most 4 buses");

 public:
  AudioBusFormatArray() = default;
  AudioBusFormatArray(const AudioBusFormatArray&) = default;
  AudioBusFormatArray& operator=(const AudioBusFormatArray& other) {
    busFormats = other.busFormats;
    return *this;
  }
  AudioBusFormatList& operator=(const AudioBusFormatList& other) override {
    copyEntriesFrom(other);
    return *this;
  }

  unsigned getNumberOfBuses() const override { return N; }
  AudioBusFormat& getBusFormat(unsigned busIndex) const override {
    if (busIndex >= busFormats.size()) throw std::out_of_range("busIndex < busFormats.size()");
    return busFormats[busIndex];
  }

 private:
  // Entries stay writable through the const accessor, as negotiation writes
  // into lists handed around by const reference.
  mutable std::array<AudioBusFormat, N> busFormats{};
};

class AudioBusFormatVector : public AudioBusFormatList {
 public:
  /// count unset formats.
  explicit AudioBusFormatVector(unsigned count) : busFormats(count) {}
  explicit AudioBusFormatVector(const std::vector<AudioBusFormat>& formats) : busFormats(formats) {}
  AudioBusFormatVector(const AudioBusFormatVector&) = default;
  AudioBusFormatVector& operator=(const AudioBusFormatVector& other) {
    busFormats = other.busFormats;
    return *this;
  }
  AudioBusFormatList& operator=(const AudioBusFormatList& other) override {
    copyEntriesFrom(other);
    return *this;
  }

  unsigned getNumberOfBuses() const override { return static_cast<unsigned>(busFormats.size()); }
  AudioBusFormat& getBusFormat(unsigned busIndex) const override {
    if (busIndex >= busFormats.size()) throw std::out_of_range("busIndex < busFormats.size()");
    return busFormats[busIndex];
  }

 private:
  mutable std::vector<AudioBusFormat> busFormats;
};

}  // namespace orvane
