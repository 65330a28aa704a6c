// Natives of AudioGraph, AudioGraphFactory$Companion and AudioNode
// (com.quorlan.orvane.sdk.audiograph).
//
// A Java AudioGraph owns an OZJNIAudioGraph record; Java node objects borrow
// a node of that graph and keep the record alive (OZJNIRecords.h), so the
// graph object and the node objects may be closed in any order. A node handed
// in as a source, processor or sink is checked to be of that kind. A node of
// one graph is never added to another: the graph that owns it would free it
// under the other.

#include <optional>
#include <vector>

#include "AudioGraph/AudioGraphFactory.h"
#include "OZJNI.h"
#include "OZJNIRecords.h"
#include "com_quorlan_orvane_sdk_audiograph_AudioGraph.h"
#include "com_quorlan_orvane_sdk_audiograph_AudioGraphFactory_Companion.h"
#include "com_quorlan_orvane_sdk_audiograph_AudioNode.h"

using namespace OZJNI;
using orvane::AudioGraph;
using orvane::AudioNode;

namespace {

// Slash-separated paths are the form JNI class lookup expects. This one is created by parseJSON;
// the next is the base class that getNodesNative demands of each class it instantiates.
constexpr const char* audioGraphClass = "com/quorlan/orvane/sdk/audiograph/AudioGraph";
constexpr const char* audioNodeClass = "com/quorlan/orvane/sdk/audiograph/AudioNode";

using GraphMapping = OZJNIObjectMapping<OZJNIAudioGraph>;
using NodeMapping = OZJNIObjectMapping<AudioNode>;

// Hands out a share of the record, not just a reference. It is needed where node records must hold
// the graph themselves (initValuesFromNative, getNodesNative) and where records holding shares are
// dropped during the call (removeNodeNative).
std::shared_ptr<OZJNIAudioGraph> shareGraph(JNIEnv* env, jobject self) {
  return shareCppObject<OZJNIAudioGraph>(env, self);
}

// A borrowed reference that takes no share, so it must not be kept beyond the native call. Use
// shareGraph when something has to hold the graph longer.
AudioGraph& graphOf(JNIEnv* env, jobject self) { return *getCppObject<OZJNIAudioGraph>(env, self).graph; }

/// The node record of a Java node object (bound, of this kind of record).
OZJNINodeMapping& nodeMappingOf(JNIEnv* env, jobject node, const char* nullMessage) {
  // getHandle yields the general mapping type. The cast narrows it to the record that also carries
  // the graph, and gives null for any other kind of mapping, which the next check turns into the
  // "not bound" error together with a record whose rawPtr is null.
  auto* mapping = dynamic_cast<OZJNINodeMapping*>(getHandle<NodeMapping>(env, node, nullMessage));
  // The return below dereferences the mapping, so this relies on raise throwing and not coming
  // back.
  if (mapping == nullptr || mapping->rawPtr == nullptr) raise(illegalStateException, notBoundMessage);
  return *mapping;
}

// The kind is decided by the dynamic type of the C++ node, not by the class of the Java object. A
// pointer cast is used because it gives null on a mismatch, which lets the caller's own message be
// raised. Null object, unbound object and wrong kind are thus told apart, in that order.
template <typename Kind>
const Kind& nodeAs(JNIEnv* env, jobject node, const char* nullMessage, const char* wrongKindMessage) {
  const auto* kind = dynamic_cast<const Kind*>(nodeMappingOf(env, node, nullMessage).rawPtr);
  if (kind == nullptr) raiseIllegalArgument(wrongKindMessage);
  return *kind;
}

const orvane::AudioSourceNode& sourceOf(JNIEnv* env, jobject node) {
  return nodeAs<orvane::AudioSourceNode>(env, node, "source must not be null.", "Node is not a source node.");
}
// The null message is a parameter because a processor can stand at either end of a connection:
// connectProcessorNodeToProcessorNode calls its first one "source".
const orvane::AudioProcessorNode& processorOf(JNIEnv* env, jobject node, const char* nullMessage) {
  return nodeAs<orvane::AudioProcessorNode>(env, node, nullMessage, "Node is not a processor node.");
}
const orvane::AudioSinkNode& sinkOf(JNIEnv* env, jobject node) {
  return nodeAs<orvane::AudioSinkNode>(env, node, "sink must not be null.", "Node is not a sink node.");
}

/// Binds an unbound Java node object to a node of the graph.
void bindNode(JNIEnv* env, jobject object, AudioNode* node, const std::shared_ptr<OZJNIAudioGraph>& graph) {
  // The record gets its own copy of the shared pointer, since the raw node pointer is only good
  // while the graph exists. getNodesNative calls attachMapping directly instead, because it needs
  // the returned mapping to undo its work.
  attachMapping(env, object, std::make_unique<OZJNINodeMapping>(node, graph));
}

/// A Java AudioGraph that owns `graph`.
void bindGraph(JNIEnv* env, jobject self, std::unique_ptr<AudioGraph> graph) {
  storeNativeSharedPtrInJavaObject(env, self, std::make_shared<OZJNIAudioGraph>(std::move(graph)));
}

// Shared by the four init natives that take sizes. The binding check comes first and the sizes
// second, so a refused call constructs no graph and leaves the Java object as it was. The values
// form one braced list in the loop, so all arguments must have the same type; that is why the
// callers write jint{...} for their fixed values.
template <typename... Args>
void initGraph(JNIEnv* env, jobject self, Args... values) {
  requireUnbound(env, self);
  for (const jint value : {values...}) {
    // Checked before the cast to unsigned below, where -1 would turn into 4294967295 and ask for
    // an enormous graph. Zero passes, and initNative itself relies on that for its third value.
    if (value < 0) raiseIllegalArgument("Graph sizes must not be negative.");
  }
  bindGraph(env, self, std::make_unique<AudioGraph>(static_cast<unsigned>(values)...));
}

/// "Orvane.Gain" -> "Gain"; a type without prefix is its own bare name.
std::string bareTypeName(const std::string& type) {
  // Cuts at the first dot only: in "Orvane.Gain" the dot is at index 6, so the result starts at
  // index 7, "Gain". A type such as "A.B.C" gives "B.C".
  const auto dot = type.find('.');
  return dot == std::string::npos ? type : type.substr(dot + 1);
}

/// The part of a class path after its last "/" ("" when it has none).
std::string simpleClassName(const std::string& path) {
  // Cuts at the last slash: "com/x/Gain" gives "Gain". The empty result for a path without a slash
  // matters to getNodesNative, which skips empty names, so a class without a package is never
  // matched.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

jboolean toJava(bool value) { return value ? JNI_TRUE : JNI_FALSE; }

}  // namespace

extern "C" {

// ---- AudioGraph: construction and disposal ----

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_initNative(JNIEnv* env, jobject self) {
  // The fixed values follow the parameter order of initWithAllValuesNative: channels 2, frames
  // 48000, sample rate 0, buffer size 512. The work runs inside guarded because the helpers report
  // failure by throwing, and a C++ exception must not unwind into the JVM.
  guarded(env, [&] { initGraph(env, self, jint{2}, jint{48000}, jint{0}, jint{512}); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_initWithNumberOfChannelsNative(
    JNIEnv* env, jobject self, jint channels) {
  guarded(env, [&] { initGraph(env, self, channels, jint{48000}, jint{0}, jint{512}); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_initWithNumberOfChannelsAndFramesNative(
    JNIEnv* env, jobject self, jint channels, jint frames) {
  guarded(env, [&] { initGraph(env, self, channels, frames, jint{0}, jint{512}); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_initWithAllValuesNative(
    JNIEnv* env, jobject self, jint channels, jint frames, jint sampleRate, jint bufferSize) {
  guarded(env, [&] { initGraph(env, self, channels, frames, sampleRate, bufferSize); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_initWithConfigNative(JNIEnv* env,
                                                                                             jobject self,
                                                                                             jstring config) {
  guarded(env, [&] {
    // The text is fetched before the binding check, so a null config is reported even on an object
    // that is already bound.
    const std::string text = requireCppString(env, config, "config");
    requireUnbound(env, self);
    const orvane::OZAnyMap map(text);
    // Binding is the last step. If the map or the graph constructor throws, nothing has been
    // stored and the Java object stays unbound.
    bindGraph(env, self, std::make_unique<AudioGraph>("", map));
  });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_closeNative(JNIEnv* env, jobject self,
                                                                                    jobject inputNode,
                                                                                    jobject outputNode) {
  // Closing never refuses: null node objects are simply not there to close.
  guarded(env, [&] {
    // Only the graph object and its two end nodes are closed here. Node objects made by
    // getNodesNative keep their shares of the record, so the C++ graph lives on until the last of
    // those is closed as well.
    disposeNative<GraphMapping>(env, self);
    disposeNative<NodeMapping>(env, inputNode);
    disposeNative<NodeMapping>(env, outputNode);
  });
}

JNIEXPORT jint JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_getMaxNumberOfChannels(JNIEnv* env,
                                                                                               jobject self) {
  return guarded(env, [&] { return static_cast<jint>(graphOf(env, self).getMaxNumberOfChannels()); });
}

JNIEXPORT jint JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_getMaxNumberOfFrames(JNIEnv* env,
                                                                                             jobject self) {
  return guarded(env, [&] { return static_cast<jint>(graphOf(env, self).getMaxNumberOfFrames()); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_initValuesFromNative(JNIEnv* env,
                                                                                             jobject self,
                                                                                             jobject inputNode,
                                                                                             jobject outputNode) {
  guarded(env, [&] {
    // Both node records below receive a copy of this pointer, so each of them holds the graph on
    // its own.
    const std::shared_ptr<OZJNIAudioGraph> graph = shareGraph(env, self);
    if (inputNode == nullptr || outputNode == nullptr) raiseIllegalArgument("Node must not be null.");
    // Both objects are checked before either is bound. Otherwise a refused output node would leave
    // the input node bound after a failed call.
    requireUnbound(env, inputNode);
    requireUnbound(env, outputNode);
    // If the graph's end node were not an AudioNode, the cast would give null, and later uses of
    // the Java object would be refused by nodeMappingOf as not bound.
    bindNode(env, inputNode, dynamic_cast<AudioNode*>(graph->graph->getInputNode()), graph);
    bindNode(env, outputNode, dynamic_cast<AudioNode*>(graph->graph->getOutputNode()), graph);
  });
}

// ---- AudioGraph: structure ----

JNIEXPORT jboolean JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_connectSourceNodeToProcessorNode(
    JNIEnv* env, jobject self, jobject source, jobject processor) {
  return guarded(env, [&] {
    // The graph is looked up before the nodes, so an unbound graph is reported ahead of a bad
    // node. A node of the wrong kind raises before connect is reached; false therefore means that
    // connect itself said no.
    AudioGraph& graph = graphOf(env, self);
    return toJava(graph.connect(sourceOf(env, source), processorOf(env, processor, "processor must not be null.")));
  });
}

JNIEXPORT jboolean JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_connectProcessorNodeToProcessorNode(
    JNIEnv* env, jobject self, jobject source, jobject processor) {
  return guarded(env, [&] {
    AudioGraph& graph = graphOf(env, self);
    return toJava(graph.connect(processorOf(env, source, "source must not be null."),
                                processorOf(env, processor, "processor must not be null.")));
  });
}

JNIEXPORT jboolean JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_connectSourceNodeToSinkNode(
    JNIEnv* env, jobject self, jobject source, jobject sink) {
  return guarded(env, [&] {
    AudioGraph& graph = graphOf(env, self);
    return toJava(graph.connect(sourceOf(env, source), sinkOf(env, sink)));
  });
}

JNIEXPORT jboolean JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_connectProcessorNodeToSinkNode(
    JNIEnv* env, jobject self, jobject processor, jobject sink) {
  return guarded(env, [&] {
    AudioGraph& graph = graphOf(env, self);
    return toJava(graph.connect(processorOf(env, processor, "processor must not be null."), sinkOf(env, sink)));
  });
}

JNIEXPORT jboolean JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_addNodeNative(JNIEnv* env, jobject self,
                                                                                          jobject node) {
  return guarded(env, [&] {
    OZJNIAudioGraph& graph = getCppObject<OZJNIAudioGraph>(env, self);
    OZJNINodeMapping& mapping = nodeMappingOf(env, node, "node must not be null.");
    // Compares the identity of the records, not their contents. This works because bindGraph makes
    // one record per graph and each node record carries a pointer to that same record.
    if (mapping.graph.get() != &graph) raiseIllegalArgument("Node belongs to another audio graph.");
    return toJava(graph.graph->addNode(*mapping.rawPtr, false).isSuccess());
  });
}

JNIEXPORT jboolean JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_removeNodeNative(JNIEnv* env,
                                                                                             jobject self,
                                                                                             jobject node) {
  return guarded(env, [&]() -> jboolean {
    // A share is held for the whole call because the disposal loop below destroys node records,
    // each of which holds a share of this graph, while nodeWrappers is part of the graph record.
    const std::shared_ptr<OZJNIAudioGraph> graph = shareGraph(env, self);
    // Copied out before the removal. Once removeNode has succeeded the node may be freed, so from
    // then on the pointer is only compared, never dereferenced.
    AudioNode* removed = nodeMappingOf(env, node, "node must not be null.").rawPtr;
    // On failure the node is still in place, so its Java objects stay bound and usable.
    if (graph->graph->removeNode(*removed).isError()) return JNI_FALSE;
    // A node the graph owned is gone now: unbind every Java object of it.
    std::vector<OZJNINodeMapping*> stale;
    // Several Java objects can stand for one node, since each getNodesNative call makes new ones.
    // The matches are gathered first and disposed of afterwards, so that nodeWrappers is not being
    // walked while disposeMapping changes the set of records.
    for (OZJNINodeMapping* wrapper : graph->nodeWrappers) {
      if (wrapper->rawPtr == removed) stale.push_back(wrapper);
    }
    for (OZJNINodeMapping* wrapper : stale) disposeMapping(env, wrapper);
    return JNI_TRUE;
  });
}

JNIEXPORT jobject JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_getNodesNative(JNIEnv* env, jobject self,
                                                                                          jobjectArray classNames) {
  return guarded(env, [&]() -> jobject {
    const std::shared_ptr<OZJNIAudioGraph> graph = shareGraph(env, self);
    if (classNames == nullptr) raiseIllegalArgument("classNames must not be null.");

    std::vector<std::string> names;
    const jsize count = env->GetArrayLength(classNames);
    names.reserve(static_cast<std::size_t>(count));
    for (jsize i = 0; i < count; ++i) {
      // The reference is released at the end of each pass, so a long array does not fill the JVM's
      // local reference table.
      LocalRef name(env, env->GetObjectArrayElement(classNames, i));
      throwIfPending(env);
      names.push_back(createCppStringFromJavaString(env, static_cast<jstring>(name.get())));
    }

    // Match every node first, so that a node without a class creates no object at all.
    struct Match {
      // The entry is an index into names, so class checking and object creation use the same path
      // that was matched. names must not be changed once matching starts.
      AudioNode* node;
      std::size_t entry;
    };
    std::vector<Match> matches;
    // Walks a copy of the node list. The order of this list is also the order of the returned
    // ArrayList.
    for (AudioNode* node : std::vector<AudioNode*>(graph->graph->getNodes())) {
      const std::string type = node->getType();
      // The graph's own input and output nodes get no object here; AudioGraph binds those through
      // initValuesFromNative.
      if (type == "Orvane.GraphInput" || type == "Orvane.GraphOutput") continue;
      std::optional<std::size_t> entry;
      // The loop stops at the first hit, so with two classes of the same simple name the one
      // earlier in classNames wins.
      for (std::size_t i = 0; i < names.size() && !entry; ++i) {
        const std::string name = simpleClassName(names[i]);
        // For a node of type "Orvane.Gain", the path "com/x/Gain" gives the name "Gain", which
        // differs from the full type but equals its bare name, so it matches. The empty check
        // keeps a path without a slash from matching a type that ends in a dot.
        if (!name.empty() && (name == type || name == bareTypeName(type))) entry = i;
      }
      // One node without a class refuses the whole call rather than giving a list with gaps.
      if (!entry) raiseIllegalArgument("Could not generate JVM node for: " + type);
      matches.push_back({node, *entry});
    }

    // Every matched class must be a node class (its objects get a node record).
    LocalRef nodeClass = findClass(env, audioNodeClass);
    // Each matched class is looked up and tested once here, however many nodes share it. Names
    // that matched no node are not looked up at all, so a caller may list classes that do not
    // exist in its build.
    std::vector<bool> checked(names.size(), false);
    for (const Match& match : matches) {
      if (checked[match.entry]) continue;
      LocalRef type = findClass(env, names[match.entry].c_str());
      // JNI asks whether the first class can be cast to the second, so the argument order matters.
      // Without this test a class that merely shares a node's name would be instantiated and given
      // a node record.
      if (env->IsAssignableFrom(static_cast<jclass>(type.get()), static_cast<jclass>(nodeClass.get())) != JNI_TRUE)
        raiseIllegalArgument("Class is not an AudioNode: " + names[match.entry]);
      checked[match.entry] = true;
    }

    LocalRef listClass = findClass(env, "java/util/ArrayList");
    const jmethodID constructor = env->GetMethodID(static_cast<jclass>(listClass.get()), "<init>", "()V");
    // GetMethodID leaves a Java exception pending when it returns null, so this only unwinds the
    // C++ side and adds no message of its own.
    if (constructor == nullptr) throw PendingJavaException{};
    const jmethodID add = env->GetMethodID(static_cast<jclass>(listClass.get()), "add", "(Ljava/lang/Object;)Z");
    if (add == nullptr) throw PendingJavaException{};
    LocalRef list(env, env->NewObject(static_cast<jclass>(listClass.get()), constructor));
    if (list.get() == nullptr) throw PendingJavaException{};

    // Records bound so far, kept so that a failure halfway through can undo them. The pointers do
    // not own anything.
    std::vector<OZJNINodeMapping*> made;
    try {
      for (const Match& match : matches) {
        LocalRef type = findClass(env, names[match.entry].c_str());
        // AllocObject runs no constructor, so field initialisers and constructor code of the Java
        // class do not run either. The object gets its native side solely from the attachMapping
        // call that follows.
        LocalRef object(env, env->AllocObject(static_cast<jclass>(type.get())));
        if (object.get() == nullptr) throw PendingJavaException{};
        made.push_back(attachMapping(env, object.get(), std::make_unique<OZJNINodeMapping>(match.node, graph)));
        // ArrayList.add returns true each time, so its result is ignored; what can go wrong shows
        // up as a pending exception. Once added, the list keeps the object alive and the local
        // reference can go.
        env->CallBooleanMethod(list.get(), add, object.get());
        throwIfPending(env);
      }
    } catch (...) {
      // No object of the failed call stays bound (their records would pin them).
      for (OZJNINodeMapping* mapping : made) disposeMapping(env, mapping);
      throw;
    }
    // Gives up the wrapper's hold on the local reference so that it is still valid when it reaches
    // Java; the other references are freed on the way out.
    return list.release();
  });
}

// ---- AudioGraph: processing ----

JNIEXPORT jboolean JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_process(JNIEnv* env, jobject self,
                                                                                    jobject inputs, jobject outputs) {
  return guarded(env, [&] {
    AudioGraph& graph = graphOf(env, self);
    // Unlike processBuffer, this call accepts no null on either side; each list has its own
    // message.
    OZJNIAudioBusList& in = getCppObject<OZJNIAudioBusList>(env, inputs, "inputs must not be null.");
    OZJNIAudioBusList& out = getCppObject<OZJNIAudioBusList>(env, outputs, "outputs must not be null.");
    return toJava(graph.process(in.list, out.list));
  });
}

JNIEXPORT jboolean JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_processBuffer(JNIEnv* env, jobject self,
                                                                                          jobject input,
                                                                                          jobject output) {
  return guarded(env, [&] {
    AudioGraph& graph = graphOf(env, self);
    // null stands for no bus on that side.
    orvane::AudioBuffer<float>* in = input == nullptr ? nullptr : &getCppObject<OZJNIAudioBuffer>(env, input).view;
    // The pointer leads to the view inside the buffer object's record, so no copy is made here and
    // none has to be written back. The null test must come first, since getCppObject needs an
    // object to look into.
    orvane::AudioBuffer<float>* out = output == nullptr ? nullptr : &getCppObject<OZJNIAudioBuffer>(env, output).view;
    return toJava(graph.processBuffer(in, out));
  });
}

JNIEXPORT jboolean JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_start(JNIEnv* env, jobject self) {
  // A start that fails gives false, while an unbound graph object is raised as an error by
  // graphOf.
  return guarded(env, [&] { return toJava(graphOf(env, self).start().isSuccess()); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraph_stop(JNIEnv* env, jobject self) {
  // The Java method returns nothing, so the result of stop is dropped on purpose by the cast to
  // void.
  guarded(env, [&] { (void)graphOf(env, self).stop(); });
}

// ---- AudioGraphFactory$Companion ----

JNIEXPORT jobject JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioGraphFactory_00024Companion_parseJSON(
    JNIEnv* env, jobject, jstring json) {
  return guarded(env, [&]() -> jobject {
    if (json == nullptr) return nullptr;
    // Done outside the try block, so a failure to read the Java string is reported through guarded
    // and not turned into a null result.
    const std::string text = createCppStringFromJavaString(env, json);
    std::unique_ptr<AudioGraph> graph;
    try {
      // The factory returns a raw pointer and reset takes ownership of it at once, so the graph is
      // freed if creating or binding the Java object fails later.
      graph.reset(orvane::AudioGraphFactory::parseJSON(text));
    } catch (...) {
      // Every failure of the text gives null; the factory has logged it.
    }
    // Covers both outcomes of a bad text: a factory that threw and one that returned null. The
    // Java object is created only after this point, so a bad text leaves no unbound AudioGraph
    // behind.
    if (!graph) return nullptr;
    LocalRef object = newObject(env, audioGraphClass);
    bindGraph(env, object.get(), std::move(graph));
    return object.release();
  });
}

// ---- AudioNode ----

JNIEXPORT jstring JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioNode_getType(JNIEnv* env, jobject self) {
  return guarded(env, [&] { return createJavaString(env, getCppObject<AudioNode>(env, self).getType()); });
}

JNIEXPORT jstring JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioNode_getDisplayName(JNIEnv* env, jobject self) {
  return guarded(env, [&] { return createJavaString(env, getCppObject<AudioNode>(env, self).getDisplayName()); });
}

JNIEXPORT void JNICALL Java_com_quorlan_orvane_sdk_audiograph_AudioNode_closeNative(JNIEnv* env, jobject self) {
  // Drops the record of this one Java object. The node stays in its graph, and other Java objects
  // bound to the same node are not touched.
  guarded(env, [&] { disposeNative<NodeMapping>(env, self); });
}

}  // extern "C"
