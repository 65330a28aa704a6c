#pragma once
// Registering a node property that reads and writes one typed value through
// accessor functions, the shape most node properties take:
//
//   registerValueProperty<float>(*this, "gain", info.getProperty("gain"),
//                                [this] { return getGain(); }, [this](float g) { setGain(g); });
//
// The getter answers a success Result holding the value; the setter converts
// the given value with OZAny::convert<T> (which throws std::bad_any_cast for
// a value that does not convert) and answers success. Without a setter the
// property is read-only.
//
// Threads: registration on the control thread, from node constructors.

#include <functional>
#include <string>

#include "Object/OrvaneObject.h"

namespace orvane {

template <typename T>
void registerValueProperty(OrvaneObject& object, const std::string& name, const OZAnyMap& entry,
                           std::function<T()> get, std::function<void(T)> set = nullptr) {
  const OZAny getter(OZAny::FallibleGetter([get = std::move(get)] { return makeSuccess<OZAny>(OZAny(get())); }));
  if (!set) {
    object.registerProperty(name, entry, getter);
    return;
  }
  object.registerProperty(name, entry, getter, OZAny(OZAny::FallibleSetter([set = std::move(set)](const OZAny& value) {
                            set(OZAny::convert<T>(value));
                            return Result<void>();
                          })));
}

}  // namespace orvane
