#pragma once
// The native objects behind the JVM classes of the audiograph package, and
// who keeps whom alive.
//
//   Java class    record T of OZJNIObjectMapping<T>   keeps alive
//   AudioData     buffer::AudioData<float>             (owned)
//   AudioBuffer   OZJNIAudioBuffer                     its AudioData
//   AudioBus      OZJNIBusSlot                         its bus (owned, or the list it is in) and its buffer
//   AudioBusList  OZJNIAudioBusList                    the buffers of its buses
//   AudioGraph    OZJNIAudioGraph                      its graph (owned)
//   AudioNode     AudioNode (an OZJNINodeMapping)      the graph of the node
//
// A bus slot pairs a bus with a share of the buffer it points at, so a bus
// never points at a freed view: setting a bus's buffer through the JVM sets
// both. A graph record lists the node wrappers made for its nodes, so that
// removing a node (which destroys a node the graph owns) can unbind them.
//
// Threads: the caller's Java thread; see OZJNI.h.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "AudioBuffer/AudioBuffer.h"
#include "AudioData.h"
#include "AudioGraph/AudioBus/AudioBus.h"
#include "AudioGraph/AudioBus/AudioBusList.h"
#include "AudioGraph/AudioGraph.h"
#include "AudioGraph/Nodes/AudioNode.h"
#include "OZJNI.h"

namespace OZJNI {

/// A buffer view and the store under it.
struct OZJNIAudioBuffer {
  OZJNIAudioBuffer(std::shared_ptr<orvane::buffer::AudioData<float>> store, std::uint32_t channels,
                   std::uint32_t frames, bool interleaved, std::uint32_t sampleRate)
      : data(std::move(store)), view(channels, frames, interleaved, sampleRate, data->getBuffers()) {}

  std::shared_ptr<orvane::buffer::AudioData<float>> data;
  orvane::AudioBuffer<float> view;
};

/// One bus and a share of the buffer it points at.
struct OZJNIBusSlot {
  orvane::AudioBus* bus = nullptr;
  std::shared_ptr<OZJNIAudioBuffer> buffer;

  void setBuffer(std::shared_ptr<OZJNIAudioBuffer> newBuffer) {
    bus->setBuffer(newBuffer ? &newBuffer->view : nullptr);
    buffer = std::move(newBuffer);
  }
};

/// A bus made by AudioBus.init.
struct OZJNIAudioBus {
  OZJNIAudioBus() { slot.bus = &bus; }
  OZJNIAudioBus(const OZJNIAudioBus&) = delete;
  OZJNIAudioBus& operator=(const OZJNIAudioBus&) = delete;

  orvane::AudioBus bus;
  OZJNIBusSlot slot;
};

/// A list made by AudioBusList.initWithNumberOfBuses / initWithAudioBus.
struct OZJNIAudioBusList {
  explicit OZJNIAudioBusList(unsigned count) : list(count), slots(count) { bindSlots(); }
  /// One bus, a copy of `bus` (same buffer, same own format).
  explicit OZJNIAudioBusList(const OZJNIBusSlot& bus) : list(*bus.bus), slots(1) {
    bindSlots();
    slots[0].buffer = bus.buffer;
  }
  OZJNIAudioBusList(const OZJNIAudioBusList&) = delete;
  OZJNIAudioBusList& operator=(const OZJNIAudioBusList&) = delete;

  orvane::AudioBusVector list;
  std::vector<OZJNIBusSlot> slots;

 private:
  void bindSlots() {
    for (unsigned i = 0; i < slots.size(); ++i) slots[i].bus = &list.getBus(i);
  }
};

struct OZJNINodeMapping;

/// A graph owned by a Java AudioGraph, and the node wrappers made for it.
struct OZJNIAudioGraph {
  explicit OZJNIAudioGraph(std::unique_ptr<orvane::AudioGraph> graph) : graph(std::move(graph)) {}
  OZJNIAudioGraph(const OZJNIAudioGraph&) = delete;
  OZJNIAudioGraph& operator=(const OZJNIAudioGraph&) = delete;

  std::unique_ptr<orvane::AudioGraph> graph;
  /// Every live wrapper of a node of this graph (each holds a share of this record).
  std::vector<OZJNINodeMapping*> nodeWrappers;
};

/// The record of a Java node object: borrows a node of a graph and keeps
/// that graph alive.
struct OZJNINodeMapping : OZJNIObjectMapping<orvane::AudioNode> {
  OZJNINodeMapping(orvane::AudioNode* node, std::shared_ptr<OZJNIAudioGraph> owner) : graph(std::move(owner)) {
    rawPtr = node;
    graph->nodeWrappers.push_back(this);
  }
  ~OZJNINodeMapping() override {
    auto& wrappers = graph->nodeWrappers;
    wrappers.erase(std::remove(wrappers.begin(), wrappers.end(), this), wrappers.end());
  }

  std::shared_ptr<OZJNIAudioGraph> graph;
};

}  // namespace OZJNI
