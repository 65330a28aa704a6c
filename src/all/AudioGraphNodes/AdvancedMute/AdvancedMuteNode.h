#pragma once
// N independent mute switches with a solo: bus i of the input passes to bus i
// of the output unless it is muted, and while a solo is on only the solo bus
// passes. Mute statuses are kept while a solo is on and apply again after
// clearSolo. For host code only: no factory entry and no type description.
//
// Threads: the setters on the control thread; setBusFormats and process on
// the processing thread. Every value the two share (each bus's mute status,
// the solo flag and the solo bus) is its own atomic; a change made during a
// block shows in that block or the next.

#include <atomic>
#include <cstdint>
#include <memory>

#include "AudioGraph/Nodes/AudioProcessorNode.h"

namespace orvane {

class AdvancedMuteNode : public AudioProcessorNode {
 public:
  /// Largest "numberOfBuses" accepted.
  static constexpr unsigned kMaxNumberOfBuses = 64;

  /// N = config "numberOfBuses" (unsigned, default 4) inputs and as many
  /// outputs, all unmuted, solo off. A value that is not an unsigned number
  /// throws the map's type-mismatch error; one above kMaxNumberOfBuses throws
  /// std::invalid_argument "numberOfBuses <= 64".
  explicit AdvancedMuteNode(const OZAnyMap& config);
  ~AdvancedMuteNode() override;

  unsigned getNumberOfBuses() const;

  /// The setters and getIsMuted throw std::out_of_range
  /// "busId < getNumberOfBuses()" for busId >= N and change nothing.
  void setIsMuted(unsigned busId, bool muted);
  /// While solo is on: true for every bus but the solo bus; otherwise the
  /// bus's own mute status.
  bool getIsMuted(unsigned busId) const;
  /// Makes busId the solo bus and turns solo on.
  void setSolo(unsigned busId);
  /// Turns solo off; the mute statuses apply again.
  void clearSolo();

  /// Matches input i with output i for each bus (each pair may have its own
  /// format); false at the first pair that disagrees.
  bool setBusFormats(AudioBusFormatList& inputFormats, AudioBusFormatList& outputFormats) override;
  /// Copies each passing bus, clears each other output.
  bool process(AudioBusList& inputs, AudioBusList& outputs) override;

 private:
  explicit AdvancedMuteNode(unsigned numberOfBuses);
  void checkBusId(unsigned busId) const;

  const unsigned numberOfBuses;
  std::unique_ptr<std::atomic<bool>[]> muteStatuses;
  std::atomic<bool> solo{false};
  std::atomic<std::uint32_t> soloBus{0};
};

}  // namespace orvane
