/*
 * Derives the type list and the description lookup from the prefix and type infos a concrete
 * factory supplies, asking for them anew on each call.
 */
#include "AudioEngine/AudioEngineFactory.h"

#include "Schema/SchemaConstants.h"

namespace orvane {

AudioEngineFactory::~AudioEngineFactory() = default;

std::vector<std::string> AudioEngineFactory::getEngineTypes() const {
  std::vector<std::string> types;
  for (const OZAnyMap& description : getEngineObjectTypeInfos()) {
    const std::string subtype = description.get<std::string>(OBJECT_TYPE_FIELD_SUBTYPE);
    const std::size_t dot = subtype.find('.');
    // Cuts at the first dot only: "Cloud.Stream.Low" gives "Stream.Low". The part before it is not
    // compared with getEngineTypePrefix.
    types.push_back(dot == std::string::npos ? subtype : subtype.substr(dot + 1));
  }
  return types;
}

std::string AudioEngineFactory::getEngineTypeDescription(const std::string& type) const {
  // Expects the bare type: with prefix "Cloud", passing "Cloud.Stream" searches for
  // "Cloud.Cloud.Stream".
  const std::string subtype = getEngineTypePrefix() + "." + type;
  for (const OZAnyMap& description : getEngineObjectTypeInfos()) {
    if (description.get<std::string>(OBJECT_TYPE_FIELD_SUBTYPE) == subtype) {
      return description.get<std::string>(OBJECT_TYPE_FIELD_DESCRIPTION);
    }
  }
  return "";
}

}  // namespace orvane
