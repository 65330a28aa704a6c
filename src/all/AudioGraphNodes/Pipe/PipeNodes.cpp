/*
 * Joins two graph nodes through a named pipe instead of a graph connection. The sink forwards
 * negotiation and blocks straight to the pipe it owns, while the source looks its pipe up again on
 * every call through a PipeReader::Block. Control code reaches both through one property: on the
 * sink it renames the pipe, on the source it selects which pipe to read. A source that finds no
 * pipe refuses its format and outputs silence.
 */
#include "AudioGraphNodes/Pipe/PipeNodes.h"

#include "Logging/Logger.h"
#include "Schema/SchemaConstants.h"

namespace orvane {

namespace {

const std::string kPipeID = "pipeID";

// Shared by both nodes so that their property schemas stay identical; the constructors look
// kPipeID up in this map when they register the property.
NodeTypeInfo pipeTypeInfo(const char* type, const char* displayName, const char* description) {
  return NodeTypeInfo{
      .typeNamespace = ORVANE_NODE_NAMESPACE,
      .type = type,
      .displayName = displayName,
      .description = description,
      .categories = {NODE_CATEGORY_UTILITY},
      .configuration = {},
      .properties = OZAnyMap{{kPipeID, OZAnyMap{{PROPERTY_FIELD_TYPE, PROPERTY_TYPE_STRING},
                                                {PROPERTY_FIELD_DESCRIPTION, "The ID of the pipe to use."},
                                                {PROPERTY_FIELD_DEFAULT_VALUE, ""},
                                                {PROPERTY_FIELD_READ_ONLY, false}}}},
      .actions = {},
      .events = {},
  };
}

}  // namespace

// ---------------------------------------------------------------------------
// Sink

PipeSinkNode::PipeSinkNode(const OZAnyMap&) {
  registerProperty(kPipeID, getNodeTypeInfo().getProperty(kPipeID),
                   OZAny(OZAny::FallibleGetter([this] { return makeSuccess<OZAny>(OZAny(pipe.getName())); })),
                   OZAny(OZAny::FallibleSetter([this](const OZAny& value) -> Result<void> {
                     const std::string name = OZAny::convert<std::string>(value);
                     // The comparison comes first so that setting the current name again succeeds
                     // without a rename: with the pipe named "pipe1", writing "pipe1" returns here
                     // and setName is not called.
                     if (name == pipe.getName() || pipe.setName(name)) return {};
                     return makeError<void>("[PipeSinkNode] Pipe ID is already in use: " + name);
                   })));
}

PipeSinkNode::~PipeSinkNode() = default;

NodeTypeInfo PipeSinkNode::getNodeTypeInfo() {
  return pipeTypeInfo("PipeSink", "Pipe Sink",
                      "Sends audio data to a Pipe. A pipe can be used to avoid cycles in the audio graph.");
}

bool PipeSinkNode::setBusFormat(AudioBusFormat& format) { return pipe.setBusFormat(format); }

bool PipeSinkNode::consume(AudioBus& bus) { return pipe.consume(bus); }

// ---------------------------------------------------------------------------
// Source

PipeSourceNode::PipeSourceNode(const OZAnyMap&) {
  registerProperty(kPipeID, getNodeTypeInfo().getProperty(kPipeID),
                   OZAny(OZAny::FallibleGetter([this] { return makeSuccess<OZAny>(OZAny(getPipeID())); })),
                   OZAny(OZAny::FallibleSetter([this](const OZAny& value) -> Result<void> {
                     // Succeeds even when no pipe has this name; a missing pipe shows up later, in
                     // setBusFormat or produce.
                     setPipeID(OZAny::convert<std::string>(value));
                     return {};
                   })));
}

PipeSourceNode::~PipeSourceNode() = default;

NodeTypeInfo PipeSourceNode::getNodeTypeInfo() {
  return pipeTypeInfo("PipeSource", "Pipe Source",
                      "Receives audio data from a Pipe. A pipe can be used to avoid cycles in the audio graph.");
}

// A null result has two causes, but only the empty identifier is logged here; setBusFormat logs
// the other, and produce leaves it silent.
Pipe* PipeSourceNode::pipeOf(const PipeReader::Block& block) const {
  if (!reader.hasPipeID()) {
    Logger::error("[PipeSourceNode] Pipe ID is not set.");
    return nullptr;
  }
  return block.getPipe();
}

bool PipeSourceNode::setBusFormat(AudioBusFormat& format) {
  // Declared before the lookup so that it outlives the last use of the pointer taken from it.
  const PipeReader::Block block(reader);
  Pipe* pipe = pipeOf(block);
  // Assigned on every negotiation, so finding a pipe clears an earlier wait. If the pipe itself
  // then refuses the format, this stays false.
  waitingForPipe = pipe == nullptr;
  if (pipe == nullptr) {
    // The reason a graph refusing its formats passes on to its host. The
    // identifier itself is the control side's (read under the registry's
    // lock), so the line does not repeat it.
    if (reader.hasPipeID()) Logger::error("[PipeSourceNode] No pipe is registered under its pipeID.");
    return false;
  }
  return pipe->setBusFormat(format);
}

bool PipeSourceNode::refusalWaitsOutsideGraph() const { return waitingForPipe; }

bool PipeSourceNode::produce(AudioBus& bus) {
  const PipeReader::Block block(reader);
  Pipe* pipe = pipeOf(block);
  if (pipe != nullptr && pipe->produce(bus)) return true;
  // Also reached when the pipe exists but its produce fails, so whatever the bus held before is
  // not played.
  bus.clear();
  return false;
}

}  // namespace orvane
