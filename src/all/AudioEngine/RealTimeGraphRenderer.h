#pragma once
// The real-time engine ("Orvane.Realtime"): runs a graph live on the sound
// devices. A thin object-model shell over one AudioEngine.
//
// Configuration (constructor map, then setValue):
//   "graph"                    a graph description; built through the object
//                              factory with this engine as parent. Refused
//                              while the engine runs (the stream thread is
//                              processing the held graph). A description
//                              the graph refuses throws its reason (see
//                              RendererGraph.h), in the constructor too, so
//                              the engine is then not created.
//   "defaultStreamParameters"  partial StreamParameters map used by every start.
// Values: "graph" (the graph's identifier), "isRunning", "inputDevices",
// "outputDevices" (with "isUsedAsPrimaryOutput" / "isUsedAsSecondaryOutput"),
// "secondaryOutputs"; device lists are fresh queries.
// Actions: "start", "stop", "getState" (with the graph's state under
// "graph"), "addSecondaryOutput" {"device", "numberOfChannels"} -> the
// output's id, "removeSecondaryOutput" {"id"}, "clearSecondaryOutputs".
//
// Ownership: owns the audio engine and shares the graph; destruction stops
// the engine before the graph is released.
//
// Threads: control thread only (the audio engine has its own stream threads).

#include <memory>
#include <string>

#include "AudioEngine/Engine.h"

namespace orvane {

class AudioEngine;
class AudioGraph;

class RealTimeGraphRenderer : public Engine {
 public:
  RealTimeGraphRenderer(const std::string& id, const OZAnyMap& config);
  ~RealTimeGraphRenderer() override;

  Result<void> setValue(const std::string& key, const OZAny& value) override;
  Result<OZAny> getValue(const std::string& key) override;
  Result<OZAny> callAction(const std::string& name, const OZAnyMap& params) override;

  /// The engine below (for hosts and tests in C++).
  AudioEngine& getAudioEngine();
  /// The held graph, null until configured.
  std::shared_ptr<AudioGraph> getGraph() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace orvane
