#pragma once
// The SDK's own engine factory, prefix "Orvane".
//
// It makes the built-in renderers by bare type name and describes them, in
// the order Offline, Realtime, Manual; each renderer contributes one row (its
// description, the bare names it answers to, its constructor call) to the
// table in OrvaneAudioEngineFactory.cpp. Names compare exactly and
// case-sensitively; a name of no row gives null.
//
// OrvaneSDK::initialize adds one instance to the object factory, which
// registers the descriptions with the object type registry.
//
// Threads: control thread only; no state of its own.

#include <string>
#include <vector>

#include "AudioEngine/AudioEngineFactory.h"

namespace orvane {

class OrvaneAudioEngineFactory : public AudioEngineFactory {
 public:
  /// "Orvane".
  std::string getEngineTypePrefix() const override;
  /// One description per built-in renderer, in table order.
  std::vector<OZAnyMap> getEngineObjectTypeInfos() const override;
  /// A new renderer for a bare name of the table, else null.
  Engine* createEngine(const std::string& id, const std::string& type, const OZAnyMap& config) override;
};

}  // namespace orvane
