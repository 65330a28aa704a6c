#include "AudioEngine/Engine.h"

namespace orvane {

Engine::Engine(const std::string& id) : OrvaneObject("engine") { setObjectID(id); }

Engine::~Engine() = default;

}  // namespace orvane
