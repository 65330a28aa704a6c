/*
 * Exercises the singleton object store: generated identifiers, lookup by URI or identifier,
 * removal of whole subtrees, and what observers and the log are told. The tests own their objects
 * through unique_ptr or on the stack, and the store only refers to them, so an object's destructor
 * has to take it out of the store. Because the store is shared, the tests also depend on objects
 * being destroyed at the end of their scope. URIs are built from the current parent chain, which
 * makes the order of removal and destruction visible in the recorded strings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Object/OrvaneObject.h"
#include "Object/OrvaneObjectStore.h"
#include "RecordingLogDestination.h"

using namespace orvane;

namespace {

OrvaneObjectStore& store() { return *OrvaneObjectStore::getInstance(); }

// An object entered into the store, with its parent set first.
std::unique_ptr<OrvaneObject> stored(const std::string& type, const std::string& id, OrvaneObject* parent = nullptr) {
  auto object = std::make_unique<OrvaneObject>(type);
  object->setObjectID(id);
  // Must come before addObject, which logs the object's URI. With the parent set later, engine1
  // would be logged as 'engine1' instead of 'orvane.engine1'.
  object->setParentObject(parent);
  EXPECT_TRUE(store().addObject(object.get()));
  // The caller becomes the only owner. Resetting the pointer runs the destructor, which removes
  // the object and its stored children from the store.
  return object;
}

// Records what the store tells it, with each object's URI at that moment;
// observes from construction to destruction.
struct RecordingObserver : OrvaneObjectStoreDelegate {
  RecordingObserver() { store().addDelegate(this); }
  // The store keeps a pointer to the observer, so it has to be withdrawn before the observer's
  // memory goes away.
  ~RecordingObserver() override { store().removeDelegate(this); }
  std::vector<std::string> added;
  std::vector<std::string> removed;
  void objectStoreDidAddObject(OrvaneObject* object) override { added.push_back(object->getObjectID()); }
  // Records the URI rather than the identifier, which shows whether the parent chain was still
  // intact when the notice came.
  void objectStoreWillRemoveObject(OrvaneObject* object) override { removed.push_back(object->getURI()); }
};

// Used where the tests do not rely on the order in which the store returns objects. It works on
// its own copy.
std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

std::vector<std::string> storedIDs() {
  std::vector<std::string> ids;
  for (const OrvaneObject* object : store().getAllObjects()) ids.push_back(object->getObjectID());
  return sorted(ids);
}

}  // namespace

TEST(OrvaneObjectStore, GeneratedEngineIDsSkipConfiguredOnes) {
  auto engine1 = stored("engine", "engine1");
  auto engine2 = stored("engine", "engine2");
  // engine1 and engine2 are taken, so the counter moves past both and stops at the first free
  // name.
  EXPECT_EQ(store().getNextEngineID(), "engine3");
  // The counter stands at 3: engine3 is not stored, yet it is not handed out again.
  EXPECT_EQ(store().getNextEngineID(), "engine4");
}

TEST(OrvaneObjectStore, GeneratedIDsSkipIdentifiersOfAnyTypeAndAreNeverReused) {
  struct Kind {
    std::function<std::string()> next;
    const char* prefix;
  };
  const std::vector<Kind> kinds = {{[] { return store().getNextEngineID(); }, "engine"},
                                   {[] { return store().getNextGraphID(); }, "graph"},
                                   {[] { return store().getNextNodeID(); }, "node"},
                                   {[] { return store().getNextConnectionID(); }, "connection"}};
  for (const Kind& kind : kinds) {
    const std::string prefix = kind.prefix;
    {
      // A configured identifier, on an object of another type, is skipped.
      auto configured = stored("extension", prefix + "1");
      // Number 1 is held by an object of type "extension", so the search for a free name looks at
      // identifiers of all types, not just the kind being generated.
      const std::string generatedID = kind.next();
      EXPECT_EQ(generatedID, prefix + "2");
      // Storing the generated object puts number 2 in use. When the block ends both objects leave
      // the store, so only the counter can keep 1 and 2 from coming back.
      auto generated = stored("node", generatedID);
    }
    // Both objects are gone; their numbers are not handed out again.
    EXPECT_EQ(kind.next(), prefix + "3");
  }
}

TEST(OrvaneObjectStore, URIMatchWinsOverIdentifierMatch) {
  auto root = stored("orvane", "orvane");
  // Entered first, with an identifier that reads as the engine's URI.
  auto impostor = stored("node", "orvane.engine1", root.get());
  auto engine = stored("engine", "engine1", root.get());
  // Two objects match this string: the engine by its URI, the impostor by its identifier. The
  // impostor was entered first, so a single pass that accepted either kind of match would return
  // it. URIs therefore have to be tried on all objects before identifiers.
  EXPECT_EQ(store().findObjectByURI("orvane.engine1"), engine.get());
  EXPECT_EQ(store().findObjectByID("orvane.engine1"), impostor.get());
  EXPECT_EQ(store().findObjectByURI("engine1"), engine.get());  // identifier fallback
  // The impostor's own URI is its parent's identifier plus its own, "orvane" + "." +
  // "orvane.engine1".
  EXPECT_EQ(store().findObjectByURI("orvane.orvane.engine1"), impostor.get());
  EXPECT_FALSE(store().findObjectByURI("orvane.engine9").has_value());
  EXPECT_FALSE(store().findObjectByID("engine9").has_value());
}

TEST(OrvaneObjectStore, DeletionRemovesChildrenDeepestFirst) {
  auto root = stored("orvane", "orvane");
  auto engine = stored("engine", "engine1", root.get());
  auto graph = stored("graph", "graph1", engine.get());
  auto nodeA = stored("node", "a", graph.get());
  auto nodeB = stored("node", "b", graph.get());
  auto otherEngine = stored("engine", "engine2", root.get());
  RecordingObserver observer;

  // Deletion takes objects out of the store but does not destroy them. The unique_ptrs above still
  // own all four, which is why nodeA can be reset further down.
  EXPECT_TRUE(store().deleteObject(engine.get()));
  ASSERT_EQ(observer.removed.size(), 4u);
  // The two nodes are siblings and may go in either order, so only this pair is sorted. The graph
  // and then the engine must follow in fixed positions.
  EXPECT_EQ(sorted({observer.removed[0], observer.removed[1]}),
            (std::vector<std::string>{"orvane.engine1.graph1.a", "orvane.engine1.graph1.b"}));
  EXPECT_EQ(observer.removed[2], "orvane.engine1.graph1");
  EXPECT_EQ(observer.removed[3], "orvane.engine1");
  // Only the engine's subtree is gone; its parent and its sibling engine2 stay.
  EXPECT_EQ(storedIDs(), (std::vector<std::string>{"engine2", "orvane"}));

  // Destroying an object that is no longer stored still tells the observers.
  observer.removed.clear();
  nodeA.reset();
  // The graph object is still alive and still the parent, so the full path is reported although
  // the graph left the store earlier.
  EXPECT_EQ(observer.removed, std::vector<std::string>{"orvane.engine1.graph1.a"});
}

TEST(OrvaneObjectStore, DestructorRemovesTheObjectAndItsStoredChildren) {
  RecordingObserver observer;
  auto root = stored("orvane", "orvane");
  auto engine = stored("engine", "engine1", root.get());
  auto graph = stored("graph", "graph1", engine.get());
  // Only the engine is destroyed. The graph leaves the store with it but stays alive, owned by its
  // own pointer, and is reported first, while its URI still contains the engine.
  engine.reset();
  EXPECT_EQ(observer.added, (std::vector<std::string>{"orvane", "engine1", "graph1"}));
  EXPECT_EQ(observer.removed, (std::vector<std::string>{"orvane.engine1.graph1", "orvane.engine1"}));
  EXPECT_EQ(storedIDs(), std::vector<std::string>{"orvane"});
}

TEST(OrvaneObjectStore, DeletingAnUnstoredObjectStillRemovesItsStoredChildren) {
  RecordingObserver observer;
  OrvaneObject loose("graph");
  loose.setObjectID("loose");
  auto child = stored("node", "child", &loose);
  // The parent was never added, yet deleteObject finds the stored child through its parent
  // pointer. Observers are told about the unstored parent too, after the child.
  EXPECT_TRUE(store().deleteObject(&loose));
  EXPECT_EQ(observer.removed, (std::vector<std::string>{"loose.child", "loose"}));
  EXPECT_TRUE(store().getAllObjects().empty());
}

TEST(OrvaneObjectStore, ObjectWithoutIdentifierIsRefused) {
  LogRecorder log;
  RecordingObserver observer;
  OrvaneObject anonymous("node");
  EXPECT_FALSE(store().addObject(&anonymous));
  // A null pointer is refused like an empty identifier, with the same log line, hence the count of
  // 2 below.
  EXPECT_FALSE(store().addObject(nullptr));
  EXPECT_TRUE(store().getAllObjects().empty());
  EXPECT_TRUE(observer.added.empty());
  EXPECT_EQ(log.count("[OrvaneObjectStore] Cannot add object with empty ID."), 2);
}

TEST(OrvaneObjectStore, AddingLogsAndTellsEachObserverOnce) {
  LogRecorder log;
  RecordingObserver first, second;
  // The constructor has already registered this observer. Two more registrations must not multiply
  // its notices.
  store().addDelegate(&first);
  store().addDelegate(&first);
  auto root = stored("orvane", "orvane");
  auto engine = stored("engine", "engine1", root.get());
  EXPECT_TRUE(store().addObject(engine.get()));  // already stored: nothing happens
  EXPECT_EQ(first.added, (std::vector<std::string>{"orvane", "engine1"}));
  // The second observer was registered once and must have received the same list as the one
  // registered three times.
  EXPECT_EQ(second.added, first.added);
  EXPECT_TRUE(
      log.has(LogLevel::trace, "[OrvaneObjectStore] Adding object with ID 'engine1' and URI 'orvane.engine1'."));
  EXPECT_TRUE(log.has(LogLevel::trace, "[OrvaneObjectStore] Added object with ID 'engine1'."));
  // The repeated addObject returned true but must not have logged a second time.
  EXPECT_EQ(log.count("[OrvaneObjectStore] Added object with ID 'engine1'."), 1);

  store().removeDelegate(&second);
  store().removeDelegate(&second);  // unknown now: ignored
  auto graph = stored("graph", "graph1", engine.get());
  EXPECT_EQ(first.added.back(), "graph1");
  // Still orvane and engine1: graph1 came after this observer was removed.
  EXPECT_EQ(second.added.size(), 2u);
}

TEST(OrvaneObjectStore, ChildrenTypesAndParentlessWarnings) {
  // At this level the trace lines written while adding stay out of log.lines, so the whole list
  // can be compared below.
  LogRecorder log(LogLevel::warning);
  auto root = stored("orvane", "orvane");
  auto engine1 = stored("engine", "engine1", root.get());
  auto engine2 = stored("engine", "engine2", root.get());
  auto graph = stored("graph", "graph1", engine1.get());
  auto stray = stored("node", "stray");

  std::vector<std::string> children;
  for (const OrvaneObject* child : store().getChildObjects(root.get())) children.push_back(child->getObjectID());
  EXPECT_EQ(sorted(children), (std::vector<std::string>{"engine1", "engine2"}));
  EXPECT_EQ(sorted(store().getObjectIDsForType("engine")), (std::vector<std::string>{"engine1", "engine2"}));
  EXPECT_TRUE(store().getObjectIDsForType("pipe").empty());
  // The root has no parent either, but only the stray node is warned about. The type lookups add
  // no warning, so the single line comes from the one getChildObjects call.
  EXPECT_EQ(log.lines, (std::vector<std::pair<LogLevel, std::string>>{
                           {LogLevel::warning, "[OrvaneObjectStore] Object with ID stray has no parent object."}}));
  store().getChildObjects(graph.get());
  EXPECT_EQ(log.count("[OrvaneObjectStore] Object with ID stray has no parent object."), 2);  // on every call
}

// A graph shared past its engine: once the engine is destroyed, the graph and
// its nodes must not read it when their URIs are computed (log lines,
// observers). Run under AddressSanitizer, a read of the freed engine fails.
TEST(OrvaneObjectStore, ObjectOutlivingItsParentNeverReadsTheFreedParent) {
  LogRecorder log;
  RecordingObserver observer;
  auto root = stored("orvane", "orvane");
  auto engine = stored("engine", "engine1", root.get());
  auto graph = stored("graph", "graph1", engine.get());
  auto node = stored("node", "node1", graph.get());

  // Takes the graph and node out of the store and clears the graph's parent pointer. The node
  // keeps the graph as its parent, so its URI loses just the engine part and what stood before it.
  engine.reset();
  EXPECT_EQ(graph->getParentObject(), nullptr);
  EXPECT_EQ(graph->getURI(), "graph1");
  EXPECT_EQ(node->getURI(), "graph1.node1");

  // Drops the notices caused by the engine, leaving only what the graph's own destruction reports.
  observer.removed.clear();
  graph.reset();
  EXPECT_EQ(observer.removed, std::vector<std::string>{"graph1"});
  EXPECT_TRUE(log.has(LogLevel::debug, "[OrvaneObjectStore] Deleting object with ID 'graph1' and URI 'graph1'."));
  // With the graph gone as well, the node has become the top of its own path.
  EXPECT_EQ(node->getURI(), "node1");
  node.reset();
  EXPECT_EQ(storedIDs(), std::vector<std::string>{"orvane"});
}

// The other order: a child destroyed first is forgotten by its parent, which
// later clears no freed child.
TEST(OrvaneObjectStore, ChildDestroyedBeforeItsParentIsForgotten) {
  auto parent = std::make_unique<OrvaneObject>("graph");
  auto other = std::make_unique<OrvaneObject>("graph");
  auto child = std::make_unique<OrvaneObject>("node");
  child->setObjectID("child");
  child->setParentObject(parent.get());
  child->setParentObject(other.get());  // moved: the first parent forgets it
  auto second = std::make_unique<OrvaneObject>("node");
  // Gives this parent a living child next to the one destroyed below, so its destructor still has
  // a pointer to clear.
  second->setParentObject(other.get());
  child.reset();
  parent.reset();
  // Runs through the children still on record, which must be the second node alone. If the
  // destroyed child were still listed, this would write to freed memory.
  other.reset();
  EXPECT_EQ(second->getParentObject(), nullptr);
}

TEST(OrvaneObjectStore, DestructionIsLoggedAtDebugLevel) {
  LogRecorder log;
  {
    // The inner scope runs the destructor while the recorder is still listening. The object was
    // never stored, and its destruction is logged all the same.
    OrvaneObject node("node");
    node.setObjectID("gain");
  }
  EXPECT_TRUE(log.has(LogLevel::debug, "[OrvaneObject] Destructing node object with ID: gain"));
  EXPECT_TRUE(log.has(LogLevel::debug, "[OrvaneObject] Destructed object with ID: gain"));
}
