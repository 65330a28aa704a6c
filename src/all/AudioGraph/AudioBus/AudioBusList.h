#pragma once
// Indexed lists of buses: how a node sees its inputs and its outputs.
//
// AudioBusList is the abstract interface; AudioBusArray<N> (N = 0 to 4) holds a
// fixed number of buses, AudioBusVector a number chosen at run time. Lists own
// their bus records and a format list, never the buffers. getFormat refreshes
// the list's own format list in place and returns it: a snapshot of the moment,
// which does not change the buses when written.
//
// Threads: a list belongs to one node or graph and is used on the thread that
// runs the graph. Apart from the vector constructors nothing allocates.

#include <array>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "AudioGraph/AudioBus/AudioBus.h"
#include "AudioGraph/AudioBusFormat/AudioBusFormatList.h"

namespace orvane {

class AudioBusList {
 public:
  virtual ~AudioBusList() = default;
  /// Entry i becomes getBus(i).getFormat(); returns the list's own format list.
  virtual AudioBusFormatList& getFormat() = 0;
  virtual unsigned getNumberOfBuses() const = 0;
  /// Requires "busIndex < getNumberOfBuses()" (std::out_of_range).
  virtual AudioBus& getBus(unsigned busIndex) const = 0;

  /// Requires "getNumberOfBuses() == srcAudioBusList.getNumberOfBuses()"
  /// (std::invalid_argument), then AudioBus::copyFrom bus by bus.
  void copyFrom(const AudioBusList& srcAudioBusList) const;
  /// AudioBus::clear on every bus.
  void clear() const;

 protected:
  AudioBusList() = default;
  AudioBusList(const AudioBusList&) = default;
  AudioBusList& operator=(const AudioBusList&) = default;
  void refreshFormat(AudioBusFormatList& formats) const;
};

template <std::size_t N>
class AudioBusArray : public AudioBusList {
 public:
  /// N buses without buffer.
  AudioBusArray() = default;
  /// Bus 0 is a copy of bus (buffer pointer and own format).
  explicit AudioBusArray(const AudioBus& bus) requires(N >= 1) { buses[0] = bus; }
  /// Bus 0 over buffer.
  explicit AudioBusArray(AudioBuffer<float>& buffer) requires(N >= 1) { buses[0] = AudioBus(&buffer); }

  AudioBusFormatList& getFormat() override {
    refreshFormat(formats);
    return formats;
  }
  unsigned getNumberOfBuses() const override { return N; }
  AudioBus& getBus(unsigned busIndex) const override {
    if (busIndex >= N) throw std::out_of_range("busIndex < getNumberOfBuses()");
    return buses[busIndex];
  }

 private:
  mutable std::array<AudioBus, N> buses{};
  AudioBusFormatArray<N> formats;
};

class AudioBusVector : public AudioBusList {
 public:
  /// count buses without buffer.
  explicit AudioBusVector(unsigned count) : buses(count), formats(count) {}
  /// One bus, a copy of bus.
  explicit AudioBusVector(const AudioBus& bus) : buses(1, bus), formats(1) {}
  /// One bus over buffer.
  explicit AudioBusVector(AudioBuffer<float>& buffer) : buses(1, AudioBus(&buffer)), formats(1) {}

  AudioBusFormatList& getFormat() override {
    refreshFormat(formats);
    return formats;
  }
  unsigned getNumberOfBuses() const override { return static_cast<unsigned>(buses.size()); }
  AudioBus& getBus(unsigned busIndex) const override {
    if (busIndex >= buses.size()) throw std::out_of_range("busIndex < getNumberOfBuses()");
    return buses[busIndex];
  }

 private:
  mutable std::vector<AudioBus> buses;
  AudioBusFormatVector formats;
};

}  // namespace orvane
