/*
 * Registration normalises an entry before storing it; a call then looks the entry up, takes out
 * its handler and runs it. Lookup failures come back as error results, while a mismatched name
 * throws during registration.
 */
#include "Object/ActionRegistry.h"

#include <any>
#include <utility>

#include "Object/SchemaEntry.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

void ActionRegistry::registerAction(const std::string& name, OZAnyMap entry) {
  OZAnyMap checked = entryWithName(name, std::move(entry), ACTION_FIELD_NAME, "Action name mismatch");
  if (!checked.hasKey(ACTION_FIELD_PARAMETERS)) checked.set(ACTION_FIELD_PARAMETERS, OZAny(OZAnyMap()));
  // Reached only once the name check has passed, so a rejected entry leaves an earlier one of that
  // name in place.
  entries.insert_or_assign(name, std::move(checked));
}

bool ActionRegistry::hasAction(const std::string& name) const { return entries.contains(name); }

bool ActionRegistry::hasActions() const { return !entries.empty(); }

OZAnyMap ActionRegistry::getActions() const { return entriesAsMap(entries); }

Result<OZAny> ActionRegistry::callAction(const std::string& name, const OZAnyMap& params) {
  const auto found = entries.find(name);
  if (found == entries.end()) return makeError<OZAny>("Action `" + name + "` is not registered.");
  if (!found->second.hasKey(ACTION_FIELD_HANDLER)) return makeError<OZAny>("Action `" + name + "` is not implemented.");
  // A copy, so that a handler that re-registers its own action stays alive.
  const std::any handler = found->second[ACTION_FIELD_HANDLER].toAny();
  // The pointer form of any_cast gives null for another stored type instead of throwing, which
  // becomes the error result below.
  const auto* callable = std::any_cast<OZAny::ActionHandler>(&handler);
  if (callable == nullptr) return makeError<OZAny>("Action `" + name + "` handler is not callable.");
  return (*callable)(params);
}

}  // namespace orvane
