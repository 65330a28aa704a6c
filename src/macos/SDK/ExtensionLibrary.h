#pragma once
// The contract of an extension library (macOS build): a shared library that
// brings an Extension into the system from outside the SDK.
//
// The library exports one unmangled entry point with this signature:
//
//   #include "SDK/ExtensionLibrary.h"
//   #include "SDK/ExtensionManager.h"
//
//   extern "C" void oz_extension_init(const orvane::OZAnyMap& config) {
//     orvane::ExtensionManager::getInstance()->registerExtension(std::make_shared<EchoExtension>(config));
//   }
//
// and the host loads it before initialising the SDK:
//
//   sdk->loadExtensions({OZAnyMap{{"libraryPath", "/Applications/Host.app/Contents/Frameworks/libEcho.dylib"},
//                                 {"config", OZAnyMap{{"wet", 0.5f}}}}});
//   sdk->initialize(OZAnyMap{{"extensions", OZAnyMap{{"echo", OZAnyMap{}}}}});
//
// The entry point is called once per load, on the loading thread, with the
// entry's "config" map (empty when none was given). It should register its
// extension and return; an exception it throws is caught and logged, and the
// load counts as failed. The library is opened with every symbol bound at
// once and its symbols kept to itself, and stays loaded until the process
// ends.

#include "Values/OZAnyMap.h"

namespace orvane {

/// The entry point's type; a return value other than void is ignored.
using ExtensionInitFunction = void (*)(const OZAnyMap& config);

/// The entry point's exported name.
inline constexpr const char* EXTENSION_INIT_FUNCTION_NAME = "oz_extension_init";

}  // namespace orvane
