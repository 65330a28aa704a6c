#pragma once
// The object-model face of every node of a graph.
//
// A node is an OrvaneObject of object type "node" with a fixed number of
// input and output buses and a free title. It answers "numberOfInputs",
// "numberOfOutputs" and "type" (its subtype, the factory prefix, a dot and the
// type name, such as "Orvane.Gain") through getValue, and "getState" adds
// "type" to the object-model state.
//
// The audio side derives from this class: AudioNode (display name, graph
// start and stop hooks) and its three shapes AudioSourceNode,
// AudioProcessorNode and AudioSinkNode with their bus-format negotiation and
// per-block calls, plus the single-bus forms of each. Nothing here touches
// audio.
//
// Nodes exist only after OrvaneSDK::initialize: the constructor refuses to run
// before it (it throws before any part of the object exists, so nothing
// reaches the object store and no store observer hears of it).
//
// Ownership: a node is owned by whoever created it (a graph owns the nodes it
// made from its description); the object store only indexes it. Its subtype
// is set by its creator (the object factory, or the graph for its own input
// and output nodes).
//
// Threads: construction, properties and actions run on the control thread.

#include <string>

#include "AudioGraph/GraphChanges.h"
#include "Object/OrvaneObject.h"

namespace orvane {

class Node : public OrvaneObject {
 public:
  /// Throws std::runtime_error "[Node] Orvane SDK has not been initialized."
  /// (and logs it as an error) before the SDK is initialised. Otherwise stores
  /// the bus counts and an empty title and registers the properties
  /// "numberOfInputs", "numberOfOutputs" (read-only) and "title".
  Node(unsigned int numberOfInputs, unsigned int numberOfOutputs);
  ~Node() override;

  unsigned int getNumberOfInputs() const { return numberOfInputs; }
  unsigned int getNumberOfOutputs() const { return numberOfOutputs; }

  /// The object subtype, or "" when none is set (a node built directly).
  std::string getType() const;

  /// As OrvaneObject::setValue; a value set is noted in getChanges once it
  /// is in place (a graph refusing its blocks may take them with it), a
  /// value refused is not. Nodes that handle keys of their own end in this
  /// for the others.
  Result<void> setValue(const std::string& key, const OZAny& value) override;
  /// The changes that may alter the node's answers to formats, passed on to
  /// every graph the node is added to (see GraphChanges.h). A node notes
  /// here what changes them without setValue (a setter of its own, a pipe
  /// it reads), and passes on the counts of what it runs or hosts.
  GraphChanges& getChanges() { return changes; }
  /// "numberOfInputs" and "numberOfOutputs" as unsigned integers, "type" as
  /// getType(); every other key as OrvaneObject::getValue.
  Result<OZAny> getValue(const std::string& key) override;
  /// "getState": the object-model state with "type" = getType() added; every
  /// other name as OrvaneObject::callAction.
  Result<OZAny> callAction(const std::string& name, const OZAnyMap& params) override;

 private:
  const unsigned int numberOfInputs;
  const unsigned int numberOfOutputs;
  std::string title;
  GraphChanges changes;
};

}  // namespace orvane
