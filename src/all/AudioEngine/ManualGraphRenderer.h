#pragma once
// The engine a host drives itself, one block at a time (subtype
// "Orvane.Manual"): each "process" action hands in raw sample memory, runs
// the graph once, and writes the processed block back into the host's memory.
//
//   auto* engine = ... createEngine("Orvane.Manual", {{"graph", description}});
//   float in[2 * 480], out[2 * 480];                    // interleaved stereo
//   engine->callAction("process", {{"numChannels", 2u}, {"numFrames", 480u},
//                                  {"sampleRate", 48000u}, {"inputBuffer", in},
//                                  {"outputBuffer", out}, {"isInterleaved", true}});
//
// Sample memory. "inputBuffer" and "outputBuffer" are raw float pointers
// (OZAny kind 9, so only C++ callers can pass them). With one channel each is
// that channel's samples, whatever "isInterleaved" says. With more channels an
// interleaved pointer is one block of numFrames x numChannels floats, which
// goes through the renderer's own 2 x 48000-frame scratch; a planar pointer is
// an array of numChannels channel pointers (cast to float*), used in place.
// Interleaved blocks beyond the scratch (more than 2 channels or 48000
// frames) are refused rather than written past it.
//
// Graph. "graph" (a graph description) builds a graph with this renderer as
// parent; it replaces the held one and is started at once, and stays started
// while held. A description the graph refuses throws its reason (see
// RendererGraph.h), in the constructor too, so the engine is then not
// created. Hosts holding a graph they built themselves hand it over with
// setGraph. There is no start or stop of the renderer: "start" and "stop"
// answer the action registry's not-implemented error.
//
// Threads: everything runs on the caller's thread; the caller owns the sample
// memory for the duration of a call. A "process" block allocates nothing but
// its answer (the parameter map is the caller's), so hosts with an audio
// thread call it there only if they accept that one small allocation.

#include <cstdint>
#include <memory>
#include <string>

#include "AudioEngine/Engine.h"

namespace orvane {

class AudioGraph;

class ManualGraphRenderer : public Engine {
 public:
  /// The interleaved scratch: the largest interleaved block "process" takes.
  static constexpr std::uint32_t maxInterleavedChannels = 2;
  static constexpr std::uint32_t maxInterleavedFrames = 48000;

  /// Engine(id), the scratch stores, then every entry of `config` in key
  /// order through setValue (results dropped; a wrongly typed value throws).
  ManualGraphRenderer(const std::string& id, const OZAnyMap& config);
  ~ManualGraphRenderer() override;

  /// "graph": a description map; success when it builds an AudioGraph, which
  /// then replaces the held graph and is started; "Could not create audio
  /// graph." when nothing was built; a description the graph refuses throws
  /// its reason and keeps the held graph. Other keys: OrvaneObject::setValue.
  Result<void> setValue(const std::string& key, const OZAny& value) override;
  /// "graph": the held graph's "objectID", or "Audio graph is not set.".
  /// Other keys: Engine::getValue ("isRunning" has no value here).
  Result<OZAny> getValue(const std::string& key) override;
  /// "process" (parameters above; answers true, or an error for a missing
  /// graph, a zero count, a missing or null pointer of the chosen form, an
  /// interleaved block beyond the scratch, or a block the graph refuses:
  /// "The audio graph refused the block: <AudioGraph::getBlockRefusal>; the
  /// output holds silence.", and the output memory is filled with silence).
  /// A missing required key throws
  /// std::out_of_range as OZAnyMap::get does. Other names: Engine::callAction.
  Result<OZAny> callAction(const std::string& name, const OZAnyMap& params) override;

  /// Replaces the held graph by `graph` (shared with the caller) and starts
  /// it unless it is already running; a null graph just releases the held one.
  void setGraph(std::shared_ptr<AudioGraph> graph);
  /// The held graph (null when none).
  std::shared_ptr<AudioGraph> getGraph() const;

 private:
  Result<OZAny> process(const OZAnyMap& params);

  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace orvane
